/* zlib's inflate and crc32 over ISA-L: the entry points libspng calls, each with zlib's meaning and
   results, so that a PNG decodes and fails exactly as it does with zlib. Only the zlib wrapper
   (window bits 8 to 15) and Z_NO_FLUSH are supported; anything else is Z_STREAM_ERROR. */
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
