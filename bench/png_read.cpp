// PNG frame reading: read_png_bgra against libpng's simplified API (the usual way to read a PNG
// into BGRA), with our own decode of plain 8-bit frames (inflated whole by libdeflate, as all but
// huge frames are, and in steps, as those are) and with libspng's in its place (as before we had
// our own), then where the time of each goes, stage by stage, with zlib, ISA-L and libdeflate side
// by side for the inflate and CRC-32 stages. Everything is measured in one run,
// each stage once per frame in turn; the figures are medians of milliseconds per frame.
//   bench_png_read ROUNDS KIND DIR [KIND DIR]...   (each DIR holds frame_00000.png, ...)
#define ZLIB_CONST  // as libspng includes zlib.h
#include <fcntl.h>
#include <libdeflate.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames/frame_path.h"
#include "frames/png_reader.h"
#include "pixels/i420.h"
#include "platform/posix/png/big_endian.h"
#include "platform/posix/png/plain_png_choice.h"
#include "platform/posix/png/png_file_stream.h"
#include "tests/support/libpng_owners.h"
#include "tests/support/test_files.h"
#if TOVRIN_ISAL_ZLIB
#include "platform/posix/png/isal_zlib/isal_zlib.h"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// libspng reads image data in pieces of at most this much, and inflates a row at a time; our own
// decode reads the same pieces and inflates about this much at a time.
constexpr std::size_t kSpngReadSize = 8192;
constexpr std::size_t kOwnStepSize = 64u << 10;
// Our chunk reader's read size.
constexpr std::size_t kFileReadSize = 256u << 10;

// The zlib calls libspng makes, from zlib or from the ISA-L adapter.
struct Inflater {
  const char* name;
  int (*init)(z_streamp, int);
  int (*inflate)(z_streamp, int);
  int (*end)(z_streamp);
  uLong (*crc32)(uLong, const Bytef*, uInt);
};

// The last one is the one libspng uses in this build.
const std::vector<Inflater> kInflaters = {
    {"zlib", [](z_streamp strm, int bits) { return inflateInit2(strm, bits); }, inflate, inflateEnd,
     crc32},
#if TOVRIN_ISAL_ZLIB
    {"ISA-L", tovrin_inflateInit2, tovrin_inflate, tovrin_inflateEnd, tovrin_crc32},
#endif
};

// A frame file and what the stages need of it, prepared before any timing.
struct Frame {
  std::string path;
  int width = 0;
  int height = 0;
  std::size_t file_size = 0;
  Bytes stream;                         // the image data's zlib stream in one piece
  std::vector<std::size_t> idat_sizes;  // how the IDAT chunks split it
  std::size_t row_size = 0;             // a filtered row: filter byte and samples
  Bytes bgra;
};

Frame load_frame(const std::string& path) {
  Frame frame;
  frame.path = path;
  const Bytes file = test_support::read_file(path);
  frame.file_size = file.size();
  int channels = 0;
  int bit_depth = 0;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t length = platform::read_be32(&file[at]);
    const std::string type(file.begin() + at + 4, file.begin() + at + 8);
    const std::uint8_t* data = &file[at + 8];
    if (type == "IHDR") {
      frame.width = static_cast<int>(platform::read_be32(data));
      frame.height = static_cast<int>(platform::read_be32(data + 4));
      bit_depth = data[8];
      channels = std::map<int, int>{{0, 1}, {2, 3}, {3, 1}, {4, 2}, {6, 4}}.at(data[9]);
      if (data[12] != 0) throw std::runtime_error("interlaced frames are not measured");
    } else if (type == "IDAT") {
      frame.stream.insert(frame.stream.end(), data, data + length);
      frame.idat_sizes.push_back(length);
    }
    at += length + 12;
  }
  frame.row_size = 1 + (static_cast<std::size_t>(frame.width) * channels * bit_depth + 7) / 8;
  return frame;
}

// The file's bytes, read as our chunk reader reads them, into a buffer taken as it takes its own
// (not zero-filled).
std::size_t read_file(const Frame& frame) {
  const int fd = ::open(frame.path.c_str(), O_RDONLY | O_CLOEXEC);
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kFileReadSize]);
  std::size_t total = 0;
  for (ssize_t got; (got = ::read(fd, buffer.get(), kFileReadSize)) > 0;) total += got;
  ::close(fd);
  return total;
}

// Our chunk reader's pass over the file as libspng makes it: each chunk's length and type, then its
// data in pieces, with the CRC-32 over type and data checked at its end.
void read_chunks(const Frame& frame, const Inflater& with) {
  std::unique_ptr<platform::PngFileStream> stream;
  if (platform::PngFileStream::open(frame.path, stream) != platform::kOk)
    throw std::runtime_error("open failed");
  Bytes piece(kSpngReadSize);
  const auto read = [&](std::size_t length) {
    if (platform::PngFileStream::read(nullptr, stream.get(), piece.data(), length) != 0)
      throw std::runtime_error("read failed");
  };
  read(8);  // the signature
  for (bool end = false; !end;) {
    read(8);
    std::size_t left = platform::read_be32(piece.data());
    end = std::equal(piece.begin() + 4, piece.begin() + 8, "IEND");
    uLong crc = with.crc32(with.crc32(0, nullptr, 0), piece.data() + 4, 4);
    while (left > 0) {
      const std::size_t count = std::min(left, kSpngReadSize);
      read(count);
      crc = with.crc32(crc, piece.data(), static_cast<uInt>(count));
      left -= count;
    }
    read(4);
    if (crc != platform::read_be32(piece.data())) throw std::runtime_error("chunk checksum");
  }
}

// The image data inflated `step` bytes at a time into a buffer of that size, the input an IDAT
// chunk's piece at a time: libspng's steps are rows.
void inflate_in_steps(const Frame& frame, const Inflater& with, std::size_t step) {
  z_stream strm{};
  if (with.init(&strm, 15) != Z_OK) throw std::runtime_error("inflate init");
  Bytes buffer(step);
  std::size_t chunk = 0;
  std::size_t chunk_left = frame.idat_sizes.at(0);
  std::size_t fed = 0;
  for (std::size_t left = frame.row_size * frame.height; left > 0;) {
    strm.next_out = buffer.data();
    strm.avail_out = static_cast<uInt>(std::min(step, left));
    left -= strm.avail_out;
    while (strm.avail_out != 0) {
      const int result = with.inflate(&strm, Z_NO_FLUSH);
      if (result == Z_OK || (result == Z_STREAM_END && strm.avail_out == 0)) continue;
      if (result != Z_BUF_ERROR) throw std::runtime_error("inflate failed");
      while (chunk_left == 0) chunk_left = frame.idat_sizes.at(++chunk);
      const std::size_t count = std::min(chunk_left, kSpngReadSize);
      strm.next_in = frame.stream.data() + fed;
      strm.avail_in = static_cast<uInt>(count);
      fed += count;
      chunk_left -= count;
    }
  }
  with.end(&strm);
}

// libdeflate takes the whole stream and gives the whole filtered image at once, into a buffer of
// its own beside the frame.
void inflate_whole(const Frame& frame, libdeflate_decompressor* decompressor, Bytes& image) {
  image.resize(frame.row_size * frame.height);
  if (libdeflate_zlib_decompress(decompressor, frame.stream.data(), frame.stream.size(),
                                 image.data(), image.size(), nullptr) != LIBDEFLATE_SUCCESS) {
    throw std::runtime_error("libdeflate failed");
  }
}

// Into a buffer kept from frame to frame, as our read's is.
void read_with_libpng(const std::string& path, Bytes& pixels) {
  PngImageOwner image(new png_image{});
  image->version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(image.get(), path.c_str()))
    throw std::runtime_error(image->message);
  image->format = PNG_FORMAT_BGRA;
  pixels.resize(PNG_IMAGE_SIZE(*image));
  if (!png_image_finish_read(image.get(), nullptr, pixels.data(), 0, nullptr)) {
    throw std::runtime_error(image->message);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double milliseconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Figures by label, in the order first given: one sample per frame and round.
class Figures {
 public:
  void add(const std::string& label, double value) {
    auto row = std::find_if(rows_.begin(), rows_.end(),
                            [&](const auto& existing) { return existing.first == label; });
    if (row == rows_.end()) row = rows_.insert(rows_.end(), {label, {}});
    row->second.push_back(value);
  }
  const std::vector<std::pair<std::string, std::vector<double>>>& rows() const { return rows_; }

 private:
  std::vector<std::pair<std::string, std::vector<double>>> rows_;
};

FrameReader reader_with(platform::PlainPngDecode decode) {
  FrameReader reader;
  if (platform::create_imaging_factory(reader, decode) != platform::kOk) {
    throw std::runtime_error("no frame reader");
  }
  return reader;
}

// Every stage of every frame once per round, each kind of frames on its own.
Figures measure(const std::vector<Frame>& frames, int rounds) {
  const FrameReader reader = reader_with(platform::PlainPngDecode::kOwn);
  const FrameReader in_steps = reader_with(platform::PlainPngDecode::kOwnInSteps);
  const FrameReader before = reader_with(platform::PlainPngDecode::kLibspng);
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
      decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  const Inflater& ours = kInflaters.back();
  const std::string steps_read = std::string("ours in steps (over 64 MiB), by ") + ours.name;
  Bytes whole_image;
  Bytes frame_pixels;
  Bytes libpng_pixels;
  const int width = frames.front().width;
  const int height = frames.front().height;
  Bytes y(static_cast<std::size_t>(width) * height), u(y.size() / 4), v(y.size() / 4);
  const I420Planes planes{y.data(), u.data(), v.data(), width, width / 2, width / 2};
  Figures figures;
  for (int round = 0; round < rounds; ++round) {
    for (const Frame& frame : frames) {
      const auto read_with = [&](const FrameReader& decode) {
        return milliseconds(
            [&] { read_png_bgra(*decode, frame.path, frame.width, frame.height, frame_pixels); });
      };
      const double whole = read_with(reader);
      const double steps = read_with(in_steps);
      const double whole_before = read_with(before);
      const double libpng = milliseconds([&] { read_with_libpng(frame.path, libpng_pixels); });
      figures.add("ours: read_png_bgra, inflate by libdeflate whole", whole);
      figures.add(steps_read, steps);
      figures.add("before: the same, libspng's decode", whole_before);
      figures.add("libpng: simplified API", libpng);
      figures.add("speed-up over libpng (x)", libpng / whole);
      figures.add("speed-up over libpng in steps (x)", libpng / steps);
      figures.add("speed-up over libpng before (x)", libpng / whole_before);
      figures.add("file read", milliseconds([&] { read_file(frame); }));
      double rest = whole;
      double rest_steps = steps;
      double rest_before = whole_before;
      for (const Inflater& with : kInflaters) {
        const double chunks = milliseconds([&] { read_chunks(frame, with); });
        figures.add(std::string("file read and chunk reading, CRC-32 by ") + with.name, chunks);
        if (&with == &ours) {
          rest -= chunks;
          rest_steps -= chunks;
          rest_before -= chunks;
        }
      }
      for (const Inflater& with : kInflaters) {
        const double inflate = milliseconds([&] { inflate_in_steps(frame, with, frame.row_size); });
        figures.add(std::string("inflate by ") + with.name + ", a row at a time", inflate);
        if (&with == &ours) rest_before -= inflate;
      }
      const double inflate = milliseconds([&] { inflate_in_steps(frame, ours, kOwnStepSize); });
      figures.add(std::string("inflate by ") + ours.name + ", 64 KiB at a time", inflate);
      rest_steps -= inflate;
      const double inflate_libdeflate =
          milliseconds([&] { inflate_whole(frame, decompressor.get(), whole_image); });
      figures.add("inflate by libdeflate, whole image", inflate_libdeflate);
      rest -= inflate_libdeflate;
      figures.add("unfilter and conversion (the rest)", rest);
      figures.add("unfilter and conversion in steps (the rest)", rest_steps);
      figures.add("unfilter and conversion before (the rest)", rest_before);
      figures.add("BGRA to I420", milliseconds([&] {
                    convert_bgra_to_i420(frame.bgra.data(), width, height, planes);
                  }));
    }
  }
  return figures;
}

// The frames of a directory, as a run reads them (frame_00000.png, frame_00001.png, ... up to the
// first missing one; a host's other files beside them are no frames), each checked against
// libpng through every decode.
std::vector<Frame> load_frames(const std::string& dir) {
  Options run;
  run.frames_dir = dir;
  std::vector<std::filesystem::path> paths;
  for (std::int32_t index = 0; std::filesystem::exists(frame_path(run, index)); ++index) {
    paths.emplace_back(frame_path(run, index));
  }
  std::vector<FrameReader> decodes;
  for (const auto decode : {platform::PlainPngDecode::kOwn, platform::PlainPngDecode::kOwnInSteps,
                            platform::PlainPngDecode::kLibspng}) {
    decodes.push_back(reader_with(decode));
  }
  std::vector<Frame> frames;
  for (const auto& path : paths) {
    Frame frame = load_frame(path);
    read_with_libpng(frame.path, frame.bgra);
    for (const FrameReader& decode : decodes) {
      Bytes pixels;
      read_png_bgra(*decode, frame.path, frame.width, frame.height, pixels);
      if (pixels != frame.bgra) throw std::runtime_error("decoders disagree");
    }
    frames.push_back(std::move(frame));
  }
  if (frames.empty()) throw std::runtime_error("no frames in " + dir);
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: bench_png_read ROUNDS KIND DIR [KIND DIR]...\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  std::vector<std::string> labels;
  std::vector<std::vector<double>> columns;
  for (int arg = 2; arg < argc; arg += 2) {
    const std::vector<Frame> frames = load_frames(argv[arg + 1]);
    std::printf("%s: %zu frames of %dx%d\n", argv[arg], frames.size(), frames[0].width,
                frames[0].height);
    std::size_t bytes = 0;
    for (const Frame& frame : frames) bytes += frame.file_size;
    labels = {"file size (KiB)"};
    columns.push_back({bytes / 1024.0 / static_cast<double>(frames.size())});
    const Figures figures = measure(frames, rounds);
    for (const auto& [label, values] : figures.rows()) {
      labels.push_back(label);
      columns.back().push_back(median(values));
    }
  }
  std::printf("%d rounds; medians of milliseconds per frame\n%-48s", rounds, "");
  for (int arg = 2; arg < argc; arg += 2) std::printf(" %10s", argv[arg]);
  std::printf("\n");
  for (std::size_t row = 0; row < labels.size(); ++row) {
    std::printf("%-48s", labels[row].c_str());
    for (const std::vector<double>& column : columns) std::printf(" %10.2f", column[row]);
    std::printf("\n");
  }
}
