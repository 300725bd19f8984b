// Every operation that writes the frame records exactly the rectangle it
// wrote: drawn into a frame filled with a marker, the bounds of the pixels
// that changed are the damage, clipped at every edge and in every rotation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "facade/drawing.h"
#include "tests/image/test_picture.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::rect;
using zr::test::GuardedScreen;
using zr::test::Picture;

// Every pixel starts as kMarker. A pixel counts as changed only if it now differs from that value.
constexpr int kW = 64, kH = 48;
constexpr uint32_t kMarker = 0x5A5A5A5A;

// This unites a one-pixel rect for each non-marker pixel. With no change it returns the default
// rect{}, which the no-drawing cases expect to be empty.
rect changed_bounds(GuardedScreen& f) {
  rect seen{};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (f.at(x, y) != kMarker) seen = zr::bounds(seen, {x, y, x + 1, y + 1});
  return seen;
}

// The right and bottom edges are exclusive, so {4,5,24,21} prints as "[4,5 - 24,21)".
std::string text(const rect& r) {
  return "[" + std::to_string(r.x0) + "," + std::to_string(r.y0) + " - " + std::to_string(r.x1) + "," +
         std::to_string(r.y1) + ")";
}

struct Case {
  std::string name;
  std::function<void()> draw;
  // Writes all of `want` but leaves some of it as it was (text blends whole
  // glyph cells; a record's transparent pixels blend to what was there).
  bool partly = false;
  // This is read only when partly is set. Otherwise the expected damage is simply the bounds of
  // the changed pixels.
  rect want{};
};

class Damage : public testing::Test {
 protected:
  // Each case gets a fresh frame and a fresh text setup. Damage is cleared after init_text and
  // gr_color, so only what c.draw records is compared.
  void run(const Case& c) {
    SCOPED_TRACE(c.name);
    GuardedScreen f(kW, kH, kMarker);
    {
      zr::test::CaptureStdout quiet;  // the font's own report
      init_text(&g_fb);
    }
    gr_color(255, 255, 255, 255);
    g_screen.damage.clear();
    c.draw();
    EXPECT_TRUE(f.guards_intact());
    const rect changed = changed_bounds(f);
    const auto damage = g_screen.damage.rects();
    rect told{};
    for (const rect& r : damage) told = zr::bounds(told, r);
    // Whatever is recorded is united into told, but one call may record at most one rect.
    EXPECT_LE(damage.size(), 1u);
    // Blended pixels may keep the marker value, so the changed bounds can be smaller than what was
    // written. The damage must equal the whole written area, hold every changed pixel, and
    // something must have changed.
    if (c.partly) {
      EXPECT_EQ(told, c.want) << "told " << text(told) << ", wrote " << text(c.want);
      EXPECT_EQ(zr::intersect(changed, told), changed) << "changed " << text(changed) << " outside it";
      EXPECT_FALSE(changed.empty());
    } else {
      EXPECT_EQ(told, changed) << "told " << text(told) << ", changed " << text(changed);
    }
    // Rotation and text state are global. Resetting them here lets the next case start unrotated.
    gr_rotate(0);
    deinit_text();
  }
};

TEST_F(Damage, EachDrawingCallRecordsWhatItWrote) {
  std::vector<Case> cases;
  auto add = [&](std::string name, std::function<void()> draw) { cases.push_back({name, draw}); };
  for (int kind = 0; kind < 4; ++kind) {
    // The four kinds cover every mix: 0 is alpha only, 1 is convert only, 2 is neither, 3 is both.
    const bool alpha = kind == 0 || kind == 3, convert = kind == 1 || kind == 3;
    const std::string k = " kind " + std::to_string(kind);
    struct at {
      int x, y, w, h;
    };
    // The positions are inside, clipped at top-left, clipped at bottom-right, wider than the frame
    // on both sides, exactly the frame, wholly right of it and wholly above it.
    for (const at& p : {at{5, 6, 10, 7}, at{-3, -2, 9, 9}, at{58, 40, 20, 20}, at{-10, 20, 80, 3},
                       at{0, 0, kW, kH}, at{70, 0, 5, 5}, at{0, -9, 5, 5}}) {
      const std::string where = " at " + std::to_string(p.x) + "," + std::to_string(p.y);
      add("drawrect" + k + where, [=] {
        Picture pic(p.w, p.h, alpha, convert, p.x, p.y);
        drawrect(&pic.bm);
      });
      add("drawrect_gamelist" + k + where, [=] {
        // The picture's own position is fixed at 1,1, so only the position passed to
        // drawrect_gamelist can move what is drawn.
        Picture pic(p.w, p.h, alpha, convert, 1, 1);
        drawrect_gamelist(&pic.bm, p.x, p.y);
      });
      // The areas are the whole frame, an inner area, and areas crossing the top-left and the
      // bottom-right edges.
      for (const rect& area : {rect{0, 0, kW, kH}, rect{7, 8, 9, 30}, rect{-5, -5, 3, 2}, rect{60, 44, 99, 99}})
        add("drawrect_area" + k + where + " in " + text(area), [=] {
          Picture pic(p.w, p.h, alpha, convert, p.x, p.y);
          drawrect_area(&pic.bm, area);
        });
    }
    // What a loaded picture can change, for the menu's partial repaints: its
    // pixels clear 3 deep at the edges are not kept.
    {
      zr::test::TempDir dir;
      zr::test::Planes p = zr::test::make_planes(20, 16, alpha);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
          if (alpha) p.alpha[std::size_t(y) * 20 + x] = x < 3 || y < 3 || x >= 17 || y >= 13 ? 0 : 255;
      // These are PNG colour type 6 (RGBA) or 2 (RGB), at 8 bits per channel.
      zr::test::write_planes_png(dir.at("p.png"), p, {alpha ? 6 : 2, 8});
      GuardedScreen f(kW, kH, kMarker);
      bmap bm{};
      ASSERT_EQ(load_image(dir.at("p.png").c_str(), &bm, 4, 5, convert), 0);
      drawrect(&bm);
      EXPECT_EQ(covered_area(&bm), changed_bounds(f)) << k;
      // Loaded at 4,5, the 20 x 16 picture spans {4,5,24,21}. With alpha, the clear 3-pixel border
      // is dropped: 4+3=7, 5+3=8, 24-3=21, 21-3=18.
      EXPECT_EQ(covered_area(&bm), (alpha ? rect{7, 8, 21, 18} : rect{4, 5, 24, 21})) << k;
      unload_image(&bm);
    }
  }
  // The sizes are equal to the frame, smaller, larger, and narrower but taller.
  for (const auto& size : {std::pair{kW, kH}, std::pair{30, 20}, std::pair{100, 70}, std::pair{10, 90}}) {
    const std::string s = " " + std::to_string(size.first) + "x" + std::to_string(size.second);
    add("drawfullscreen" + s, [=] {
      Picture pic(size.first, size.second, false, true, 9, 9);
      drawfullscreen(&pic.bm);
    });
    for (const rect& area : {rect{3, 4, 20, 11}, rect{-4, 40, 70, 90}, rect{0, 0, 1, 1}})
      add("drawfullscreen_area" + s + " in " + text(area), [=] {
        Picture pic(size.first, size.second, false, true, 9, 9);
        drawfullscreen_area(&pic.bm, area);
      });
  }
  add("drawcolor", [] { drawcolor(0xFF102030u); });
  add("drawjpgrect", [] {
    const std::vector<uint32_t> px(4 * 3, 0x00010203u);
    drawjpgrect(g_fb.buffer + kW * 2, reinterpret_cast<const unsigned char*>(px.data()), 3, 4, kW, 5 * 4);
  });
  add("drawpngrect", [] {
    const std::vector<unsigned char> rgb(6 * 2 * 3, 0x11), a(6 * 2, 255);
    // (kW * 40 + 57) * 4 is the byte offset of pixel (57, 40) in a frame 64 pixels wide at 4 bytes
    // each.
    drawpngrect(g_fb.buffer, rgb.data(), 2, 6, kW, (kW * 40 + 57) * 4, a.data());
  });
  add("clear_screen", [] { clear_screen(); });
  for (int rotation = 0; rotation < 4; ++rotation) {
    const std::string r = " rotation " + std::to_string(rotation);
    add("gr_fill" + r, [=] {
      // Rotation is set inside the drawing, since run resets it to 0 after every case.
      gr_rotate(rotation);
      gr_fill(2, 3, 11, 7);
    });
    add("gr_blit" + r, [=] {
      std::vector<uint32_t> px(8 * 6, 0x00C0FFEEu);
      const gr_surface source{8, 6, 8 * 4, 4, reinterpret_cast<unsigned char*>(px.data())};
      gr_rotate(rotation);
      gr_blit(&source, 1, 2, 5, 3, 20, 1);
    });
    add("gr_texticon" + r, [=] {
      std::vector<unsigned char> cover(7 * 4, 255);
      const gr_surface icon{7, 4, 7, 1, cover.data()};
      gr_rotate(rotation);
      gr_texticon(30, 9, &icon);
    });
  }
  // Cases run in the order added, each on its own fresh GuardedScreen.
  for (const Case& c : cases) run(c);

  // Text: the cells of the characters drawn, up to the one that does not fit.
  int cw = 0, ch = 0;
  {
    // The cell size is read from a throwaway text setup so the text cases can compute their
    // expected rects. init_text needs a frame, hence the GuardedScreen.
    zr::test::CaptureStdout quiet;
    GuardedScreen f(kW, kH, kMarker);
    init_text(&g_fb);
    gr_font_size(gr_sys_font(), &cw, &ch);
    deinit_text();
  }
  ASSERT_GT(cw, 0);
  run({"drawrect with a transparent margin", [] {
         // Unlike the loaded picture above, the damage told here is the full 20 x 16 at 4,5,
         // margin included.
         Picture pic(20, 16, true, true, 4, 5, 3);
         drawrect(&pic.bm);
       }, true, {4, 5, 24, 21}});
  // "Hi" is two cells from x = 2, so the damage is 2 * cw wide and one cell high.
  run({"draw_text", [] { draw_text("Hi", 2, 3, 0); }, true, {2, 3, 2 + 2 * cw, 3 + ch}});
  // Only whole cells fit in the kW - 1 pixels right of x = 1. With cw = 10 that is 63 / 10 = 6
  // cells, ending at x = 61.
  run({"draw_text cut at the edge", [] { draw_text("WWWWWWWWWWWWWWWWWW", 1, 0, 1); }, true,
       {1, 0, 1 + (kW - 1) / cw * cw, ch}});
  // Nothing drawn, nothing told.
  for (const Case& none : std::vector<Case>{
           {"text off the frame", [] { draw_text("x", 100, 100, 0); }},
           {"a record off the frame", [] {
              // Placed at x = -5 with width 5, it ends at x = 0, wholly left of the frame.
              Picture pic(5, 5, true, false, -5, 0);
              drawrect(&pic.bm);
            }}}) {
    GuardedScreen f(kW, kH, kMarker);
    // This is checked apart from run so that the list of recorded rects itself must be empty, not
    // merely unite to nothing.
    g_screen.damage.clear();
    {
      zr::test::CaptureStdout quiet;
      init_text(&g_fb);
    }
    none.draw();
    EXPECT_TRUE(g_screen.damage.rects().empty()) << none.name;
    EXPECT_TRUE(changed_bounds(f).empty()) << none.name;
    deinit_text();
  }
}

}  // namespace
