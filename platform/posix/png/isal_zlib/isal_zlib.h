/* zlib's inflate and crc32 over ISA-L: the entry points libspng calls, each with zlib's meaning and
   results, so that a PNG decodes and fails as it does with zlib. Only the zlib wrapper (window bits
   8 to 15) and Z_NO_FLUSH are supported; anything else is Z_STREAM_ERROR.

   Three kinds of crafted deflate data, which no writer makes, still end otherwise, with ISA-L 2.30
   (Debian 12) and 2.31 (Debian 13) alike: a dynamic block whose code-length, literal/length or
   distance code is incomplete (more than one codeword, or one longer than a bit) inflates where
   zlib refuses it, only a codeword the code lacks failing (a file cut after such a header then
   fails as cut short, not as damaged); where the data ends inside a
   dynamic block's header after the end-of-block code was given no length, or after a code-length
   code of no codes, ISA-L refuses the header at once, where zlib asks for the rest of it (a file
   cut there then fails as damaged, not as cut short); and ISA-L copies a match with the reserved
   distance symbol 30 or 31 of fixed codes from a buffer of its own and refuses the stream only
   after it, where zlib refuses it at once, so a match that fills the rest of the output is taken
   (which is why the state is zeroed when it is made). Telling any of them from outside ISA-L
   would take decoding the data a second time. */
#ifndef TOVRIN_ISAL_ZLIB_H
#define TOVRIN_ISAL_ZLIB_H

#include <zlib.h>

#ifdef __cplusplus
extern "C" {
#endif

int tovrin_inflateInit2(z_streamp strm, int window_bits);
int tovrin_inflate(z_streamp strm, int flush);
int tovrin_inflateEnd(z_streamp strm);
int tovrin_inflateValidate(z_streamp strm, int check);
uLong tovrin_crc32(uLong crc, const Bytef *buf, uInt len);

#ifdef __cplusplus
}
#endif

#endif
