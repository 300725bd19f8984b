// What the picture cache is made of, on the sample console's menu pictures:
// the hash of the files' bytes its key takes (against zlib's CRC-32, which
// the program links anyway), and its records packed in 64 KiB chunks with
// LZ4, with Zstandard at two levels, or not at all: the bytes to read and
// the time to unpack them. And display mode's one picture, decoded against
// taken from the cache, to tell whether the cache would pay there.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <xxhash.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "host/makers/sample_console/console.h"
#include "image/bitmap.h"
#include "image/picture_cache.h"
#include "tests/support/test_support.h"

namespace {

using bytes = std::vector<unsigned char>;
constexpr std::size_t kChunk = 64 * 1024;

struct console {
  zr::test::TempDir dir;
  std::vector<bytes> files;    // the menu's eleven pictures as their files hold them
  std::vector<bytes> records;  // and as their records hold them: pixels, alpha, rows
  std::string images = dir.path() + "/usr/share/zirurez/res/images/";
  std::string display = dir.path() + "/sdcard/zirurez/vididu.png";
  bool ok = false;
  console() {
    std::string error;
    if (!zr::sample::write_console(dir.path(), {}, error)) return;
    for (int n = -1; n < 10; ++n) {
      const std::string path = images + (n < 0 ? "game_ground.png" : "game_" + std::to_string(n) + ".png");
      const std::string file = zr::test::read_file(path);
      files.emplace_back(file.begin(), file.end());
      bmap bm{};
      if (load_picture({path.c_str()}, &bm, 0, 0, n < 0 ? bmap_form::fullscreen : bmap_form::converted) != 0) return;
      const std::size_t kept = bmap_kept_pixels(&bm);
      bytes r(bm.fb_data, bm.fb_data + kept * 4);
      if (bm.alpha_data) r.insert(r.end(), bm.alpha_data, bm.alpha_data + kept);
      if (bm.rows) {
        const auto* rows = reinterpret_cast<const unsigned char*>(bm.rows);
        r.insert(r.end(), rows, rows + std::size_t(bm.height) * sizeof(bmap_row));
      }
      records.push_back(std::move(r));
      unload_image(&bm);
    }
    ok = true;
  }
};

console& the_console() {
  static console c;
  return c;
}

double source_bytes(const console& c) {
  double n = 0;
  for (const bytes& f : c.files) n += double(f.size());
  return n;
}

void BM_cache_key_xxh3_128(benchmark::State& state) {
  console& c = the_console();
  if (!c.ok) return state.SkipWithError("no sample console");
  for (auto _ : state)
    for (const bytes& f : c.files) benchmark::DoNotOptimize(XXH3_128bits(f.data(), f.size()));
  state.SetBytesProcessed(int64_t(state.iterations() * source_bytes(c)));
}

void BM_cache_key_crc32(benchmark::State& state) {
  console& c = the_console();
  if (!c.ok) return state.SkipWithError("no sample console");
  for (auto _ : state)
    for (const bytes& f : c.files) benchmark::DoNotOptimize(crc32(0, f.data(), static_cast<uInt>(f.size())));
  state.SetBytesProcessed(int64_t(state.iterations() * source_bytes(c)));
}

enum codec { none, lz4, zstd1, zstd3 };

// A record in chunks as `how` stores them.
std::vector<bytes> pack(const bytes& record, codec how) {
  std::vector<bytes> chunks;
  for (std::size_t at = 0; at < record.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, record.size() - at);
    const unsigned char* from = record.data() + at;
    bytes out;
    if (how == lz4) {
      out.resize(static_cast<std::size_t>(LZ4_compressBound(int(n))));
      out.resize(static_cast<std::size_t>(LZ4_compress_default(reinterpret_cast<const char*>(from),
                                                                reinterpret_cast<char*>(out.data()), int(n),
                                                                int(out.size()))));
    } else if (how == zstd1 || how == zstd3) {
      out.resize(ZSTD_compressBound(n));
      out.resize(ZSTD_compress(out.data(), out.size(), from, n, how == zstd1 ? 1 : 3));
    } else {
      out.assign(from, from + n);
    }
    chunks.push_back(std::move(out));
  }
  return chunks;
}

// Unpacking every record, as a warm start reads them; the bytes stored and
// the time packing took (once, as the first start after a change pays it).
void codec_row(benchmark::State& state, codec how) {
  console& c = the_console();
  if (!c.ok) return state.SkipWithError("no sample console");
  std::vector<std::vector<bytes>> packed;
  double stored = 0, raw = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (const bytes& r : c.records) packed.push_back(pack(r, how));
  const double pack_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    raw += double(c.records[i].size());
    for (const bytes& chunk : packed[i]) stored += double(chunk.size());
  }
  std::vector<bytes> out;
  for (const bytes& r : c.records) out.emplace_back(r.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < packed.size(); ++i) {
      unsigned char* to = out[i].data();
      for (const bytes& chunk : packed[i]) {
        const std::size_t n = std::min(kChunk, out[i].size() - std::size_t(to - out[i].data()));
        if (how == lz4) {
          LZ4_decompress_safe(reinterpret_cast<const char*>(chunk.data()), reinterpret_cast<char*>(to),
                              int(chunk.size()), int(n));
        } else if (how == zstd1 || how == zstd3) {
          ZSTD_decompress(to, n, chunk.data(), chunk.size());
        } else {
          std::memcpy(to, chunk.data(), n);
        }
        to += n;
      }
    }
    benchmark::ClobberMemory();
  }
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] != c.records[i]) return state.SkipWithError("a record did not come back whole");
  using benchmark::Counter;
  state.counters["stored"] = Counter(stored, Counter::kDefaults, Counter::kIs1024);
  state.counters["raw"] = Counter(raw, Counter::kDefaults, Counter::kIs1024);
  state.counters["pack_ms"] = pack_ms;
}

void BM_cache_records_stored(benchmark::State& s) { codec_row(s, none); }
void BM_cache_records_lz4(benchmark::State& s) { codec_row(s, lz4); }
void BM_cache_records_zstd1(benchmark::State& s) { codec_row(s, zstd1); }
void BM_cache_records_zstd3(benchmark::State& s) { codec_row(s, zstd3); }

// Display mode's picture as it loads it now: decoded and converted.
void BM_display_picture_decoded(benchmark::State& state) {
  console& c = the_console();
  if (!c.ok) return state.SkipWithError("no sample console");
  for (auto _ : state) {
    bmap bm{};
    if (load_fullscreen_image(c.display.c_str(), &bm) != 0) return state.SkipWithError("no picture");
    unload_image(&bm);
  }
}

// The same picture through a cache: its file read and hashed, its entry
// read and checked.
void BM_display_picture_from_cache(benchmark::State& state) {
  console& c = the_console();
  if (!c.ok) return state.SkipWithError("no sample console");
  const std::string folder = c.dir.path() + "/var/cache/zirurez";
  zr::picture_cache cache(folder, 1280, 720);
  {
    bmap bm{};
    load_fullscreen_image(c.display.c_str(), &bm);
    const std::string file = zr::test::read_file(c.display);
    cache.write(cache.key_of({reinterpret_cast<const unsigned char*>(file.data()), file.size()}, bmap_form::fullscreen), bm);
    unload_image(&bm);
  }
  for (auto _ : state) {
    const std::string file = zr::test::read_file(c.display);
    const zr::picture_key key =
        cache.key_of({reinterpret_cast<const unsigned char*>(file.data()), file.size()}, bmap_form::fullscreen);
    bmap bm{};
    if (!cache.read(key, &bm, 0, 0)) return state.SkipWithError("no entry");
    unload_image(&bm);
  }
}

}  // namespace

BENCHMARK(BM_cache_key_xxh3_128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cache_key_crc32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cache_records_stored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cache_records_lz4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cache_records_zstd1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cache_records_zstd3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_display_picture_decoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_display_picture_from_cache)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
