// Writes each harness's starting corpus: small files of the kinds the tests
// make, so the fuzzers begin from the formats' working paths.
//   zr_fuzz_seeds OUTDIR   (OUTDIR/<harness>/...)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// jpeglib.h needs the size and FILE types declared first.
#include <jpeglib.h>

#include "host/png_write/png_write.h"
#include "host/wav_header/wav_header.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

// Makes the parent directories first, so a seed can go into a harness folder that does not exist
// yet; the stream is a temporary, closed at the end of the statement.
void save(const fs::path& path, const bytes& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
}

// The whole file as bytes; a file that cannot be opened gives an empty vector.
bytes load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

// A small picture of every colour type and depth, plain and interlaced.
void pngs(const fs::path& dir, const std::string& prefix, const bytes& lead) {
  // Pairs of PNG colour type and bit depth: grey, RGB, palette, grey with alpha and RGBA. Each is
  // written plain and interlaced, so one call saves up to twenty files.
  const int kinds[][2] = {{0, 1}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 4}, {3, 8}, {4, 8}, {6, 8}, {6, 16}};
  for (const auto& k : kinds) {
    for (bool interlaced : {false, true}) {
      const int color = k[0], depth = k[1];
      // Samples per pixel for the colour type: RGB 3, grey with alpha 2, RGBA 4, grey and palette
      // 1.
      const int channels = color == 2 ? 3 : color == 4 ? 2 : color == 6 ? 4 : 1;
      std::vector<uint16_t> samples(9 * 7 * channels);
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>((i * 37) % (1u << (depth > 8 ? 16 : depth)));
      const bytes rows = zr::pngwrite::pack_samples(samples, 9 * channels, depth);
      zr::pngwrite::PngPicture pic;
      pic.width = 9;
      pic.height = 7;
      pic.color_type = color;
      pic.bit_depth = depth;
      pic.interlaced = interlaced;
      pic.rows = rows.data();
      // Packed rows are equal in length, so their total over 7 gives one row; 9 RGB pixels at
      // depth 8 give 27 bytes.
      pic.stride = rows.size() / 7;
      if (color == 3) {
        // One palette entry for each possible index, 2^depth of them. The red byte wraps past 255,
        // so at depth 8 entry 17 gets 16. Alpha is given for the first three entries only.
        for (int i = 0; i < (1 << depth); ++i)
          pic.palette.insert(pic.palette.end(), {uint8_t(i * 16), 80, 200});
        pic.palette_alpha = {0, 128, 255};
      }
      const fs::path tmp = dir / "tmp.png";
      fs::create_directories(dir);
      // The encoder writes only to a file, so the picture goes through tmp.png and is read back; a
      // kind it refuses is skipped.
      if (!zr::pngwrite::write_png_file(tmp.string(), pic)) continue;
      bytes data = lead;
      const bytes file = load(tmp);
      data.insert(data.end(), file.begin(), file.end());
      // Named by type, depth and "_i" when interlaced, as "png_3_4_i".
      save(dir / (prefix + "png_" + std::to_string(color) + "_" + std::to_string(depth) +
                  (interlaced ? "_i" : "")),
           data);
      fs::remove(tmp);
    }
  }
}

// Encodes a 16 x 12 JPEG into memory; libjpeg allocates `out`, which is freed once the bytes are
// copied.
bytes jpeg(bool progressive, bool gray) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 16;
  c.image_height = 12;
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Sized for three components; a grey row reads only its first 16 bytes.
  std::vector<unsigned char> row(16 * 3);
  while (c.next_scanline < c.image_height) {
    // Values wrap to one byte and shift by 9 on each scanline, so rows differ.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 5 + c.next_scanline * 9);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  bytes data(out, out + size);
  free(out);
  return data;
}

bytes tone(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t length) {
  const wav_container h = zr::wavheader::pcm_header(channels, rate, bits, length);
  // The header struct's bytes as they lie in memory, then `length` data bytes.
  bytes data(reinterpret_cast<const unsigned char*>(&h), reinterpret_cast<const unsigned char*>(&h) + sizeof h);
  for (uint32_t i = 0; i < length; ++i) data.push_back(static_cast<unsigned char>(i * 7));
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zr_fuzz_seeds OUTDIR\n", stderr);
    return 2;
  }
  const fs::path out = argv[1];
  // The picture harness reads a mode byte and a position before the file.
  pngs(out / "fuzz_picture", "", {1, 3, 250});
  pngs(out / "fuzz_picture", "raw_", {0, 0, 0});
  for (bool progressive : {false, true})
    for (bool gray : {false, true}) {
      // The lead bytes go before each JPEG, and files are named by the two flags, as "jpeg_10".
      bytes data = {1, 2, 2};
      const bytes j = jpeg(progressive, gray);
      data.insert(data.end(), j.begin(), j.end());
      save(out / "fuzz_picture" / ("jpeg_" + std::to_string(progressive) + std::to_string(gray)), data);
    }
  // The font harness takes the same pictures with nothing before them.
  pngs(out / "fuzz_font", "", {});
  save(out / "fuzz_tone" / "u8_mono", tone(1, 8000, 8, 200));
  save(out / "fuzz_tone" / "s16_stereo", tone(2, 44100, 16, 400));
  // A sixteen-byte record and a three-byte file, shorter than it.
  save(out / "fuzz_parameter" / "record", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xB9, 0x1F, 0, 0});
  save(out / "fuzz_parameter" / "short", {7, 0, 0});
  return 0;
}
