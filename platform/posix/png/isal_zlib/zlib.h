/* The zlib header libspng is compiled against: zlib's own, with inflate and crc32 routed to ISA-L.
   Deflate stays zlib's (the tests write their PNG frames with libspng's encoder). */
#ifndef TOVRIN_ISAL_ZLIB_WRAPPER_H
#define TOVRIN_ISAL_ZLIB_WRAPPER_H

#include_next <zlib.h>

#include "isal_zlib.h"

#undef inflateInit2
#define inflateInit2(strm, window_bits) tovrin_inflateInit2((strm), (window_bits))
#define inflate(strm, flush) tovrin_inflate((strm), (flush))
#define inflateEnd(strm) tovrin_inflateEnd(strm)
#define inflateValidate(strm, check) tovrin_inflateValidate((strm), (check))
#define crc32(crc, buf, len) tovrin_crc32((crc), (buf), (len))

/* Any other call on an inflate stream would take the ISA-L state for zlib's, or zlib's for ISA-L's:
   a libspng that starts making one must fail to build rather than misbehave. */
#undef inflateInit
#pragma GCC poison inflateInit inflateInit_ inflateInit2_ inflateReset inflateReset2        \
    inflateResetKeep inflateSetDictionary inflateGetDictionary inflateSync inflateSyncPoint \
        inflateCopy inflatePrime inflateMark inflateGetHeader inflateUndermine inflateCodesUsed

#endif
