/* zlib's inflate over ISA-L's isal_inflate. The zlib header is checked here, exactly as zlib checks
   it; ISA-L decodes the deflate data and checks the Adler-32 trailer.

   ISA-L decodes up to 64 KiB ahead of the caller into a buffer of its own, while zlib stops where
   the caller's output is full. An error that ISA-L meets ahead is therefore held back until the
   output before it has been handed out, where zlib would have met it: damage past the end of the
   image data is never reached by either. */
#include "platform/posix/png/isal_zlib/isal_zlib.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum {
  kHeaderSize = 2,
  kDictionaryIdSize = 4,
  kPresetDictionaryFlag = 0x20,
  /* Enough input for the first 32 KiB of output of any stream but a contrived one. */
  kEarlyInputSize = 64 * 1024,
};

struct isal_zlib_state {
  struct inflate_state isal;
  int window_bits;
  int validate;
  /* The first byte of the zlib header (method and window size) and how much of it has been read;
     a preset dictionary's id makes it longer. */
  unsigned char method_and_window;
  unsigned header_read;
  unsigned header_size;
  /* The error met so far, Z_OK while there is none. */
  int error;
  /* After a distance too far back, which ISA-L counts as output without copying the match: how much
     output really comes before it. zlib meets this error only when it has room to copy the match.
   */
  int bad_distance;
  uInt output_before_error;
  /* The deflate data's first input, kept so that zlib can find where a distance too far back lies:
     one can only come within the first 32 KiB of output. Past kEarlyInputSize, not all is kept. */
  uInt early_input_size;
  unsigned char early_input[kEarlyInputSize];
};

static voidpf default_alloc(voidpf opaque, uInt items, uInt size) {
  (void)opaque;
  return malloc((size_t)items * size);
}

static void default_free(voidpf opaque, voidpf address) {
  (void)opaque;
  free(address);
}

static struct isal_zlib_state *state_of(z_streamp strm) {
  return strm == Z_NULL ? Z_NULL : (struct isal_zlib_state *)strm->state;
}

int tovrin_inflateInit2(z_streamp strm, int window_bits) {
  if (strm == Z_NULL) return Z_STREAM_ERROR;
  strm->state = Z_NULL;
  strm->msg = Z_NULL;
  if (window_bits < 8 || window_bits > 15) return Z_STREAM_ERROR;
  if (strm->zalloc == Z_NULL) {
    strm->zalloc = default_alloc;
    strm->opaque = Z_NULL;
  }
  if (strm->zfree == Z_NULL) strm->zfree = default_free;
  struct isal_zlib_state *state = strm->zalloc(strm->opaque, 1, sizeof *state);
  if (state == Z_NULL) return Z_MEM_ERROR;
  /* ISA-L copies a match with a reserved distance symbol from its own buffers, unwritten at the
     start, before it refuses the symbol; zeroed, no heap left by earlier allocations reaches a
     frame. */
  memset(state, 0, sizeof *state);
  isal_inflate_init(&state->isal);
  /* The header is read here; ISA-L takes the deflate data and the trailer. */
  state->isal.crc_flag = ISAL_ZLIB_NO_HDR_VER;
  state->window_bits = window_bits;
  state->validate = 1;
  state->header_read = 0;
  state->header_size = kHeaderSize;
  state->error = Z_OK;
  state->bad_distance = 0;
  state->output_before_error = 0;
  state->early_input_size = 0;
  strm->state = (struct internal_state *)state;
  strm->total_in = 0;
  strm->total_out = 0;
  return Z_OK;
}

int tovrin_inflateValidate(z_streamp strm, int check) {
  struct isal_zlib_state *state = state_of(strm);
  if (state == Z_NULL) return Z_STREAM_ERROR;
  state->validate = check != 0;
  return Z_OK;
}

int tovrin_inflateEnd(z_streamp strm) {
  struct isal_zlib_state *state = state_of(strm);
  if (state == Z_NULL) return Z_STREAM_ERROR;
  strm->zfree(strm->opaque, state);
  strm->state = Z_NULL;
  return Z_OK;
}

/* Reads what there is of the zlib header, with zlib's checks in zlib's order. A PNG never has a
   preset dictionary: zlib reads its id and then asks for it, which ends the decode. Returns whether
   the whole header has been read and is good. */
static int read_header(struct isal_zlib_state *state, z_streamp strm) {
  while (state->error == Z_OK && state->header_read < state->header_size && strm->avail_in > 0) {
    const unsigned byte = *strm->next_in++;
    strm->avail_in--;
    if (++state->header_read == 1) {
      state->method_and_window = (unsigned char)byte;
    } else if (state->header_read == kHeaderSize) {
      const unsigned first = state->method_and_window;
      if ((first << 8 | byte) % 31 != 0 || (first & 0x0f) != Z_DEFLATED ||
          (int)(first >> 4) + 8 > state->window_bits) {
        state->error = Z_DATA_ERROR;
      } else if (byte & kPresetDictionaryFlag) {
        state->header_size += kDictionaryIdSize;
      }
    }
  }
  if (state->error == Z_OK && state->header_read == state->header_size &&
      state->header_size > kHeaderSize) {
    state->error = Z_NEED_DICT;
  }
  return state->error == Z_OK && state->header_read == state->header_size;
}

static void keep_early_input(struct isal_zlib_state *state, const Bytef *input, uInt size) {
  if (state->early_input_size > kEarlyInputSize) return;
  const uInt room = kEarlyInputSize - state->early_input_size;
  memcpy(state->early_input + state->early_input_size, input, size < room ? size : room);
  state->early_input_size += size <= room ? size : room + 1;
}

/* Output that ISA-L decoded ahead, counting the bad match after a distance too far back. */
static uInt decoded_ahead(const struct isal_zlib_state *state) {
  return (uInt)(state->isal.tmp_out_valid - state->isal.tmp_out_processed);
}

/* Where zlib, given the kept input, meets the distance too far back that ISA-L reported. Without
   all of that input, a whole match is taken off what ISA-L counted. */
static uInt output_before_bad_distance(const struct isal_zlib_state *state) {
  const uInt counted = state->isal.total_out + decoded_ahead(state);
  const uInt at_least = counted > ISAL_DEF_MAX_MATCH ? counted - ISAL_DEF_MAX_MATCH : 0;
  if (state->early_input_size > kEarlyInputSize) return at_least;
  z_stream zlib = {0};
  if (inflateInit2(&zlib, -MAX_WBITS) != Z_OK) return at_least;
  zlib.next_in = (Bytef *)state->early_input;
  zlib.avail_in = state->early_input_size;
  unsigned char scratch[4096];
  int result;
  do {
    zlib.next_out = scratch;
    zlib.avail_out = sizeof scratch;
    result = inflate(&zlib, Z_NO_FLUSH);
  } while (result == Z_OK);
  const uInt before = (uInt)zlib.total_out;
  inflateEnd(&zlib);
  return result == Z_DATA_ERROR && before <= counted ? before : at_least;
}

/* Output decoded before the error and not handed out yet. */
static uInt held_back(const struct isal_zlib_state *state) {
  if (!state->bad_distance) return decoded_ahead(state);
  const uInt delivered = state->isal.total_out;
  const uInt left =
      state->output_before_error > delivered ? state->output_before_error - delivered : 0;
  return left < decoded_ahead(state) ? left : decoded_ahead(state);
}

/* Hands out what was decoded before the error, then reports the error (Z_OK while there is none).
 */
static int deliver_held_back(struct isal_zlib_state *state, z_streamp strm) {
  struct inflate_state *isal = &state->isal;
  uInt count = held_back(state);
  if (count > strm->avail_out) count = strm->avail_out;
  memcpy(strm->next_out, isal->tmp_out_buffer + isal->tmp_out_processed, count);
  isal->tmp_out_processed += (int32_t)count;
  isal->total_out += count;
  strm->next_out += count;
  strm->avail_out -= count;
  if (held_back(state) > 0) return Z_OK;
  if (state->bad_distance && strm->avail_out == 0 &&
      isal->total_out == state->output_before_error) {
    return Z_OK;
  }
  return state->error;
}

static int decode(struct isal_zlib_state *state, z_streamp strm) {
  struct inflate_state *isal = &state->isal;
  const Bytef *input = strm->next_in;
  /* ISA-L never writes to its input. */
  isal->next_in = (uint8_t *)strm->next_in;
  isal->avail_in = strm->avail_in;
  isal->next_out = strm->next_out;
  isal->avail_out = strm->avail_out;
  int result = isal_inflate(isal);
  /* What this call took of its input. At the stream's end ISA-L can hand back bytes that it read
     ahead in an earlier call, so more is left than was given: none of this input was taken. After
     a distance too far back the count can fall below nothing (it wraps): all of it was. */
  const uInt given = strm->avail_in;
  const int32_t left = (int32_t)isal->avail_in;
  const uInt taken = left < 0 ? given : (uInt)left > given ? 0 : given - (uInt)left;
  keep_early_input(state, input, taken);
  strm->next_in = left < 0 ? (Bytef *)input + given : isal->next_in;
  strm->avail_in = left < 0 ? 0 : isal->avail_in;
  strm->next_out = isal->next_out;
  strm->avail_out = isal->avail_out;
  /* Unchecked, a wrong Adler-32 still ends the stream, as with zlib. */
  if (result == ISAL_INCORRECT_CHECKSUM && !state->validate) result = ISAL_DECOMP_OK;
  if (result == ISAL_DECOMP_OK) return isal->block_state == ISAL_BLOCK_FINISH ? Z_STREAM_END : Z_OK;
  state->error = Z_DATA_ERROR;
  if (result == ISAL_INVALID_LOOKBACK) {
    state->bad_distance = 1;
    state->output_before_error = output_before_bad_distance(state);
  }
  return deliver_held_back(state, strm);
}

int tovrin_inflate(z_streamp strm, int flush) {
  struct isal_zlib_state *state = state_of(strm);
  if (state == Z_NULL || flush != Z_NO_FLUSH || strm->next_out == Z_NULL ||
      (strm->next_in == Z_NULL && strm->avail_in != 0)) {
    return Z_STREAM_ERROR;
  }
  const uInt avail_in = strm->avail_in;
  const uInt avail_out = strm->avail_out;
  const int result = state->error == Z_OK && read_header(state, strm)
                         ? decode(state, strm)
                         : deliver_held_back(state, strm);
  strm->total_in += avail_in - strm->avail_in;
  strm->total_out += avail_out - strm->avail_out;
  /* zlib's answer to a call that could do nothing: more input or more output is needed. */
  if (result == Z_OK && strm->avail_in == avail_in && strm->avail_out == avail_out) {
    return Z_BUF_ERROR;
  }
  return result;
}

uLong tovrin_crc32(uLong crc, const Bytef *buf, uInt len) {
  /* zlib's convention: no buffer asks for the initial value. */
  if (buf == Z_NULL) return 0;
  return crc32_gzip_refl((uint32_t)crc, buf, len);
}
