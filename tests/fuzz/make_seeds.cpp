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

#include "tests/fuzz/entry_input.h"
#include "host/makers/png_write/png_write.h"
#include "image/bitmap.h"
#include "host/doubles/uevent/uevent_bus.h"
#include "host/makers/wav_header/wav_header.h"
#include "input/key_codes.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

void save(const fs::path& path, const bytes& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
}

bytes load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

// A small picture of every colour type and depth, plain and interlaced.
void pngs(const fs::path& dir, const std::string& prefix, const bytes& lead) {
  const int kinds[][2] = {{0, 1}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 4}, {3, 8}, {4, 8}, {6, 8}, {6, 16}};
  for (const auto& k : kinds) {
    for (bool interlaced : {false, true}) {
      const int color = k[0], depth = k[1];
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
      pic.stride = rows.size() / 7;
      if (color == 3) {
        for (int i = 0; i < (1 << depth); ++i)
          pic.palette.insert(pic.palette.end(), {uint8_t(i * 16), 80, 200});
        pic.palette_alpha = {0, 128, 255};
      }
      const fs::path tmp = dir / "tmp.png";
      fs::create_directories(dir);
      if (!zr::pngwrite::write_png_file(tmp.string(), pic)) continue;
      bytes data = lead;
      const bytes file = load(tmp);
      data.insert(data.end(), file.begin(), file.end());
      save(dir / (prefix + "png_" + std::to_string(color) + "_" + std::to_string(depth) +
                  (interlaced ? "_i" : "")),
           data);
      fs::remove(tmp);
    }
  }
}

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
  std::vector<unsigned char> row(16 * 3);
  while (c.next_scanline < c.image_height) {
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

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// One record of the uevent harness: the length recvmsg returned, then the bytes.
void record(bytes& out, const std::string& message, long len = -2) {
  const unsigned word = len == -2 ? static_cast<unsigned>(message.size()) : static_cast<unsigned>(len);
  out.push_back(static_cast<unsigned char>(word));
  out.push_back(static_cast<unsigned char>(word >> 8));
  out.insert(out.end(), message.begin(), message.end());
}

// The browser harness's card: kind (0 folder, 1 file, 2 link to a folder,
// 3 dangling link, 4 FIFO), the depth below the folders made so far, the name.
struct card_entry {
  int kind;
  int depth;
  std::string name;
};

bytes card(bool local, const std::vector<card_entry>& entries, const bytes& keys) {
  bytes out = {static_cast<unsigned char>(local ? 1 : 0), static_cast<unsigned char>(entries.size())};
  for (const card_entry& e : entries) {
    out.push_back(static_cast<unsigned char>(e.kind));
    out.push_back(static_cast<unsigned char>(e.depth));
    out.push_back(static_cast<unsigned char>(e.name.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
  }
  out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

bytes tone(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t length) {
  const wav_container h = zr::wavheader::pcm_header(channels, rate, bits, length);
  bytes data(reinterpret_cast<const unsigned char*>(&h), reinterpret_cast<const unsigned char*>(&h) + sizeof h);
  for (uint32_t i = 0; i < length; ++i) data.push_back(static_cast<unsigned char>(i * 7));
  return data;
}

void put32(bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A wide glyph file (text/wide_glyphs.h): ranges of two cells and of one, two
// of them touching, each glyph's rows a pattern of its own.
bytes wide_glyphs() {
  struct range {
    uint32_t first, count, cells;
  };
  const range ranges[] = {{0x3040, 3, 2}, {0x3043, 1, 1}, {0x4E00, 2, 2}, {0xFF61, 2, 1}};
  uint32_t glyphs = 0;
  for (const range& r : ranges) glyphs += r.count;
  bytes out = text("ZRGLYPH1");
  for (uint32_t v : {16u, uint32_t(std::size(ranges)), glyphs, 0u}) put32(out, v);
  uint32_t next = 0;
  for (const range& r : ranges) {
    put32(out, r.first);
    out.insert(out.end(), {static_cast<unsigned char>(r.count), static_cast<unsigned char>(r.count >> 8),
                           static_cast<unsigned char>(r.cells), 0});
    put32(out, next);
    next += r.count;
  }
  for (uint32_t i = 0; i < glyphs * 32; ++i) out.push_back(static_cast<unsigned char>(i * 29 + i / 32));
  return out;
}

}  // namespace

// Entries of the picture cache for the pictures `pngs` writes and for one
// kept by rows (a shape with clear pixels around it), in each form, as the
// cache writes them; read from memory and, sealed anew, from a file.
void entries(const fs::path& dir) {
  const fs::path pictures = dir / "pictures";
  pngs(pictures, "", {});
  std::vector<unsigned char> rgba(30 * 20 * 4, 0);
  for (int y = 3; y < 17; ++y)
    for (int x = 10 - y / 2; x < 20 + y / 2; ++x) {
      unsigned char* p = &rgba[(std::size_t(y) * 30 + x) * 4];
      p[0] = static_cast<unsigned char>(x * 8);
      p[1] = static_cast<unsigned char>(y * 12);
      p[2] = 90;
      p[3] = static_cast<unsigned char>(x == 10 - y / 2 ? 100 : 255);
    }
  zr::pngwrite::PngPicture shape;
  shape.width = 30;
  shape.height = 20;
  shape.color_type = 6;
  shape.rows = rgba.data();
  shape.stride = 30 * 4;
  zr::pngwrite::write_png_file((pictures / "shape").string(), shape);
  for (const auto& e : fs::directory_iterator(pictures)) {
    const bytes file = load(e.path());
    for (bmap_form form : {bmap_form::rgb, bmap_form::converted, bmap_form::fullscreen}) {
      bmap bm{};
      if (load_picture({e.path().c_str()}, &bm, 0, 0, form) != 0) continue;
      const zr::picture_key key = zr::make_picture_key(file, form, 1280, 720);
      const bytes entry = zr::encode_picture_entry(key, bm);
      unload_image(&bm);
      const std::string name = e.path().filename().string() + "_" + std::to_string(int(form));
      save(dir / name, zr::fuzz::entry_input(0, key, entry));
      save(dir / (name + "_file"), zr::fuzz::entry_input(3, key, entry));
    }
  }
  fs::remove_all(pictures);
}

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
      bytes data = {1, 2, 2};
      const bytes j = jpeg(progressive, gray);
      data.insert(data.end(), j.begin(), j.end());
      save(out / "fuzz_picture" / ("jpeg_" + std::to_string(progressive) + std::to_string(gray)), data);
    }
  pngs(out / "fuzz_font", "", {});
  entries(out / "fuzz_picture_entry");
  save(out / "fuzz_glyphs" / "small", wide_glyphs());
  save(out / "fuzz_tone" / "u8_mono", tone(1, 8000, 8, 200));
  save(out / "fuzz_tone" / "s16_stereo", tone(2, 44100, 16, 400));
  save(out / "fuzz_parameter" / "record", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xB9, 0x1F, 0, 0});
  save(out / "fuzz_parameter" / "short", {7, 0, 0});
  const fs::path version = out / "fuzz_version";
  save(version / "six", text("ZR-100\r\n2026-12-01\n" + std::string(100, 'v') +
                             "\nPCBA 3\nv1.2.3\n   ab12cd34 extra words"));
  save(version / "short", text("only\ntwo\n"));
  // The second line straddles the 64 KiB the reader takes.
  save(version / "past_the_cap", text(std::string(65530, 'v') + "\nsecond line\n3\n4\n5\nsum\n"));
  save(version / "wordless", text("1\n2\n3\n4\n5\n    \n"));

  // Keys: code (UP DOWN LEFT RIGHT A B TL SOUTH) in bits 0-2, then press,
  // press, hold, release in bits 3-4, then seconds passing in bits 5-7.
  enum : unsigned char { up, down, left, right, a, b, tl, south, hold = 2 << 3, later = 6 << 5 };
  const fs::path browser = out / "fuzz_browser";
  save(browser / "scan_order", card(true, {{1, 0, "z.nes"}, {0, 0, "b"}, {1, 0, "y.txt"}, {0, 0, "a"},
                                           {1, 0, "x.Gba"}, {1, 0, ".nes"}, {0, 0, ".hidden"}},
                                    {down, down, a, b, down, a}));
  save(browser / "deep", card(false, {{0, 0, std::string(200, 'd')}, {0, 1, std::string(200, 'e')},
                                      {0, 2, std::string(200, 'f')}, {1, 3, std::string(150, 'g') + ".nes"},
                                      {1, 3, "short.gb"}},
                              {a, a, a, a, down, a, b, b}));
  save(browser / "hostile", card(false, {{1, 0, "a\"$(touch x)`id`\\.nes"}, {1, 0, "line\nbreak.zip"},
                                         {1, 0, "it's \\\" q.gba"}, {2, 0, "link.nes"}, {3, 0, "gone.sfc"},
                                         {4, 0, "pipe.bin"}},
                                 {a, down, a, down, a, down, a, down, a, down, a, right, left, up}));
  save(browser / "titles", card(true, {{1, 0, "VANTOREL 2.nes"}, {1, 0, "mirrowfen.gb"}, {1, 0, "quorvane.a26"}},
                                {tl, tl | hold | later, down, tl, b, a}));
  std::vector<card_entry> many;
  for (int i = 0; i < 23; ++i) many.push_back({1, 0, "game" + std::to_string(i) + ".nes"});
  save(browser / "pages", card(true, many, {right, right, right, left, left, up, down | hold, a}));

  // The launcher harness: a start-up byte, then key steps of slot, code
  // (a row of the system's key table) and value, queued ones from 0x80, or
  // one-byte steps from 0xC0.
  enum : unsigned char { k_a, k_b, k_up, k_left, k_right, k_down, k_south, k_north, k_west, k_tl, k_tr,
                         k_tl2, k_tr2, k_select, k_start };
  enum : unsigned char { card_in = 0xC0, card_out, input_add, input_gone, six_seconds, idle, almost_five,
                         one_ms, message_at, in_game, way_back = 0xEA };
  enum : unsigned char { with_card = 1, factory = 2, near_wrap = 4, clock_steps = 8 };
  auto keys = [](unsigned char start, const std::vector<std::vector<unsigned char>>& steps) {
    bytes seq = {start};
    for (const auto& step : steps) seq.insert(seq.end(), step.begin(), step.end());
    return seq;
  };
  auto press = [](int slot, unsigned char code) { return std::vector<unsigned char>{
      static_cast<unsigned char>(slot), code, 1, static_cast<unsigned char>(slot), code, 0}; };
  auto held = [](int slot, unsigned char code) {
    return std::vector<unsigned char>{static_cast<unsigned char>(slot), code, 1};
  };
  // A record queued for the next turn: 0x80 + n is slot (0x80 + n) % 6.
  auto queued = [](int slot, unsigned char code, unsigned char value) {
    return std::vector<unsigned char>{static_cast<unsigned char>(0x80 + (slot + 4) % 6), code, value};
  };
  const fs::path launcher = out / "fuzz_launcher";
  save(launcher / "menu", keys(0, {press(0, k_left), press(1, k_right), press(2, k_up), press(3, k_up),
                                    press(4, k_down), press(5, k_left)}));
  save(launcher / "game", keys(0, {press(0, k_right), press(0, k_west), press(1, k_tr), press(0, k_up)}));
  save(launcher / "hold", keys(0, {press(0, k_west), {0, k_tl, 1}, {0, k_tl, 2}, {six_seconds},
                                   {0, k_tl, 0x12}, {0, k_tl, 0}}));
  save(launcher / "browser", keys(0, {press(0, k_down), press(0, k_down), press(2, k_down),
                                      press(2, k_a), press(1, k_tl), press(1, k_b), press(1, k_b)}));
  save(launcher / "card", keys(with_card, {{card_in}, press(0, k_right), press(0, k_west), press(0, k_down),
                                           press(0, k_a), {card_out}, {card_in}, press(0, k_tr), press(0, k_up)}));
  save(launcher / "factory", keys(with_card | factory, {{idle}, press(0, k_west), press(0, k_up), press(0, k_down),
                                                        {input_gone}, press(0, k_left), {input_add},
                                                        press(0, k_select), {card_out}}));
  // Two pads in one wait: RIGHT on one, DOWN into the local games on another,
  // then back to the menu and a game from it.
  save(launcher / "two_pads", keys(0, {press(0, k_down), queued(0, k_right, 1), held(1, k_down), queued(0, k_right, 0),
                                       held(1, k_down), press(1, k_b), press(0, k_west), press(0, k_west)}));
  // A card's message landing at the second and third reading of a key's turn.
  save(launcher / "card_mid_key", keys(0, {{message_at, 0x01}, press(0, k_right), press(0, k_west),
                                           press(0, k_west), {card_out}, {message_at, 0x02}, press(0, k_left)}));
  // BTN_TL on pads without autorepeat, the clock moving at every reading.
  // A turn reads the clock a few times, so the 5 s fall at another reading
  // of a turn in each of these.
  for (int idles = 0; idles < 3; ++idles) {
    std::vector<std::vector<unsigned char>> steps = {press(0, k_west), held(0, k_tl), {almost_five}};
    for (int i = 0; i < idles; ++i) steps.push_back({idle});
    for (int i = 0; i < 8; ++i) steps.push_back({one_ms});
    save(launcher / ("hold_no_repeat_" + std::to_string(idles)), keys(clock_steps, steps));
  }
  save(launcher / "browser_hold", keys(clock_steps | near_wrap,
                                       {press(0, k_down), press(0, k_down), held(1, k_tl), {almost_five},
                                        {one_ms}, {one_ms}, {one_ms}}));
  // Holds that end with their pads: one pulled, one reopened, one across a game.
  save(launcher / "hold_pulled", keys(0, {press(0, k_west), held(0, k_tl), {input_gone}, {six_seconds},
                                          {input_add}, held(2, k_tl), {input_add}, {six_seconds}}));
  save(launcher / "hold_game", keys(0, {press(0, k_down), press(0, k_down), held(0, k_tl), {in_game, 0x01},
                                        held(1, k_a), {six_seconds}}));
  // A card inserted while the local games are open, then back from them.
  save(launcher / "card_local", keys(0, {press(0, k_down), press(0, k_down), {card_in}, press(0, k_b),
                                         press(0, k_right), press(0, k_west)}));
  // Games from the menu and from the card, with the owner busy meanwhile.
  save(launcher / "games", keys(0, {{in_game, 0x2b}, press(0, k_right), press(0, k_west), press(0, k_west),
                                    {in_game, 0x16}, press(0, k_west), press(0, k_west), press(0, k_down),
                                    press(0, k_down), press(0, k_a)}));
  // Names with controls in the card's and the local games' lists, started.
  save(launcher / "names", keys(with_card, {press(0, k_right), press(0, k_west), press(0, k_a), press(0, k_down),
                                            press(0, k_a), {card_out}, press(0, k_down), press(0, k_down),
                                            press(0, k_down), press(0, k_a), press(0, k_b)}));

  // Every screen the launcher shows, and from each every ordered pair of key
  // actions (each key pressed, confirm released) on two pads read in one
  // wait, and each action with a card or pad message landing in its pass,
  // before the key is routed or after.
  struct start_screen {
    const char* name;
    unsigned char start;
    std::vector<std::vector<unsigned char>> steps;
  };
  const start_screen screens[] = {
      {"menu_top", 0, {}},
      {"menu_bottom", 0, {press(0, k_down)}},
      {"preview", 0, {press(0, k_west)}},
      // Confirm pressed again on the preview and held: its release starts the game.
      {"preview_confirm_held", 0, {press(0, k_west), held(0, k_west)}},
      {"prompt", with_card, {}},
      {"local_games", 0, {press(0, k_down), press(0, k_down)}},
      {"local_preview", 0, {press(0, k_down), press(0, k_down), press(0, k_tl)}},
      {"card_games", with_card, {press(0, k_right), press(0, k_west)}},
      {"system_information", with_card | factory, {}},
      {"key_test", with_card | factory, {press(0, k_west)}},
  };
  struct key_action {
    unsigned char row, value;
  };
  std::vector<key_action> actions;
  for (unsigned char row = 0; row < zr::kSystemKeys.size(); ++row) actions.push_back({row, 1});
  actions.push_back({k_west, 0});
  actions.push_back({k_tr, 0});
  auto action_name = [](const key_action& a) {
    return std::string(zr::kSystemKeys[a.row].name) + (a.value ? "_press" : "_release");
  };
  const char* messages[] = {"card_in", "card_out", "pad_added", "pad_removed"};
  const fs::path every = launcher / "every_screen";
  for (const start_screen& at : screens) {
    for (const key_action& first : actions) {
      for (const key_action& second : actions) {
        auto steps = at.steps;
        steps.insert(steps.end(), {queued(0, first.row, first.value), queued(1, second.row, second.value), {idle},
                                   {idle}});
        save(every / (std::string(at.name) + "." + action_name(first) + "." + action_name(second)),
             keys(at.start, steps));
      }
      for (unsigned char message = 0; message < 4; ++message) {
        // The key is handled at the pass's second reading of the clock.
        for (unsigned char reading : {2, 3}) {
          auto steps = at.steps;
          steps.insert(steps.end(), {{message_at, static_cast<unsigned char>(message << 4 | (reading - 1))},
                                     queued(0, first.row, first.value), {idle}, {idle}});
          save(every / (std::string(at.name) + "." + action_name(first) + "." + messages[message] + "_at_" +
                        std::to_string(reading)),
               keys(at.start, steps));
        }
      }
    }
  }

  // A game from each route, with each thing the owner can do (confirm pressed
  // or released, RIGHT, BTN_TL, a card in or out, a pad removed or added) at
  // each step of the way back: each present and each command after the game's
  // ("sync &", the mode set and the plane of the frame brought up again, the
  // key mode back to 0, the one paint, the cache dropped).
  struct game_route {
    const char* name;
    unsigned char start;
    std::vector<std::vector<unsigned char>> steps;
  };
  const game_route routes[] = {
      {"menu", 0, {press(0, k_west), press(0, k_west)}},
      {"local_games", 0, {press(0, k_down), press(0, k_down), press(0, k_down), press(0, k_a)}},
      {"card_games", with_card, {press(0, k_right), press(0, k_west), press(0, k_a)}},
  };
  const char* happenings[] = {"confirm_press", "confirm_release", "right", "tl_press",
                              "card_in",       "card_out",        "pad_removed", "pad_added"};
  for (const game_route& route : routes) {
    for (unsigned char what = 0; what < 8; ++what) {
      for (unsigned char at = 1; at <= 6; ++at) {
        std::vector<std::vector<unsigned char>> steps = {{way_back, static_cast<unsigned char>(what << 3 | (at - 1))}};
        steps.insert(steps.end(), route.steps.begin(), route.steps.end());
        steps.insert(steps.end(), {{idle}, {idle}});
        save(launcher / "way_back" / (std::string(route.name) + "." + happenings[what] + "_at_" + std::to_string(at)),
             keys(route.start, steps));
      }
    }
  }

  namespace ue = zr::uevent;
  const std::string card_path = "/devices/platform/mmc0/mmc_host/mmc0/mmc0:1/block/mmcblk0";
  bytes seq;
  record(seq, ue::input_message("add", 3));
  record(seq, ue::card_message("add"));
  record(seq, ue::input_message("remove", 3, 2));
  record(seq, ue::message("add", card_path + "/mmcblk0p1", "block", 3));
  record(seq, ue::card_message("remove", 4));
  save(out / "fuzz_uevent" / "sequence", seq);
  bytes edges;
  record(edges, ue::message("add", "/devices/platform/gpio-keys/input/input7", "input"));
  record(edges, std::string(31, 'a'));
  record(edges, "add@/mmcblk" + std::string(21, 'x'));
  record(edges, std::string(512, 'e'), 513);
  record(edges, "", 0xFFFF);
  save(out / "fuzz_uevent" / "edges", edges);
  return 0;
}
