#pragma once
// The deflate data that the inflates of a plain frame's decode end differently from zlib, which a
// build without ISA-L uses for every step and libspng. Each is known from the inflates' sources and
// pinned by tests (plain_png_decoder_test.cpp); only a crafted stream has any of them.
//
// libdeflate (the whole inflate of a frame of up to 64 MiB of filtered image, in every build),
// 1.14 (Debian 12) and 1.23 (Debian 13) alike, inflates streams that zlib refuses:
//  - a dynamic block that declares 287 or 288 literal/length codes or 31 or 32 distance codes;
//  - the reserved length symbols 286 and 287, read as a length of 258;
//  - the reserved distance symbols 30 and 31, read as symbol 29 (24577 and on, 13 extra bits);
//  - a code of one codeword read with the codeword it lacks (for a literal/length or distance
//    code of one symbol, the bit 1; for a distance code of none, any bit): libdeflate reads it as
//    that symbol (distance 1 for an empty code), zlib as an invalid code.
// libdeflate 1.14 also takes a repeat of code lengths that runs past the block's declared codes,
// and drops the lengths past them; 1.23 refuses it (from 1.16 on, by its release notes).
// Such a frame decodes where libspng's decode fails as damaged (0x88982F60); where the file is
// damaged after its image data (a chunk cut short or broken, no end chunk), ours fails there
// instead, with that damage's status (a cut chunk: 0x88982F72).
//
// ISA-L (libspng's inflate and the steps of frames above 64 MiB of filtered image, in a build with
// ISA-L), 2.30 (Debian 12) and 2.31 (Debian 13) alike:
//  - inflates a dynamic block whose code-length, literal/length or distance code is incomplete
//    (more than one codeword, or one longer than a bit), refusing only a codeword it lacks (so a
//    file cut after such a header fails as cut short, 0x88982F72, where zlib's refuses it);
//  - refuses a dynamic block header at once where the image data ends inside it after the
//    end-of-block code was given no length, or after a code-length code of no codes, where zlib
//    waits for the rest of the header: a file that ends there then fails as damaged (0x88982F60)
//    instead of as cut short (0x88982F72);
//  - copies a match with the reserved distance symbol 30 or 31 of fixed codes from a buffer of its
//    own (zeroed by our adapter: zeros, or bytes it decoded before) and refuses the stream only
//    after it, where zlib refuses it at once ("invalid distance code"): where the match fills the
//    rest of the image, nothing is refused, so a file cut after it fails as cut short, and one
//    that goes on may decode.
// The image data is what the decoders take in: the image data chunks one after another, with any
// ancillary chunk among them but tRNS left out, each chunk's data read in pieces of 8 KiB from its
// start and a piece that the file cuts short not at all.
// A frame that the whole inflate refuses is read again in steps with zlib, so ISA-L's leniencies
// never reach a frame of up to 64 MiB of filtered image.
#include <cstdint>
#include <functional>
#include <vector>

namespace test_support {

// Whether `png` is a plain 8-bit frame whose image data libdeflate inflates to exactly its
// filtered image where zlib refuses the stream for one of libdeflate's leniencies.
bool only_libdeflate_inflates(const std::vector<std::uint8_t>& png);

// Whether, in a build with ISA-L, `png` is a plain 8-bit frame whose image data ISA-L ends
// otherwise than zlib for one of ISA-L's leniencies: it goes on past a header where zlib refuses
// its incomplete code or past a reserved distance symbol, or refuses the stream where zlib wants
// more.
bool isal_ends_otherwise_than_zlib(const std::vector<std::uint8_t>& png);

// `png` up to the end of its last whole image data chunk, then an end chunk: the file without
// whatever follows its image data; empty where no image data chunk is whole.
std::vector<std::uint8_t> through_image_data(const std::vector<std::uint8_t>& png);

// Whether a file gives a frame through our decode as the program reads it.
using OwnDecodes = std::function<bool(const std::vector<std::uint8_t>& png)>;

// Whether our decode of `png` as the program reads it may end otherwise than libspng's:
//  - where it gave a frame (`own_decoded`), only on what only libdeflate inflates;
//  - where it failed, on what ISA-L ends otherwise than zlib, or on what only libdeflate inflates
//    where the failure lies after the image data: the file through its image data gives a frame.
bool known_inflate_difference(const std::vector<std::uint8_t>& png, bool own_decoded,
                              const OwnDecodes& own_decodes);

}  // namespace test_support
