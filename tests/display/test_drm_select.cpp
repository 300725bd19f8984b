// Connector, mode, CRTC and plane choice, and the outside preferences.
#include "display_fixture.h"

namespace zr::test {
namespace {

using dd::Mode;

// Adds a second connected connector 32 whose encoder 33 can drive only the first CRTC
// (possible_crtcs bit 0), beside the one from single_output.
dd::Topology two_outputs(std::vector<Mode> first, std::vector<Mode> second) {
  dd::Topology topo = dd::single_output(std::move(first));
  topo.connectors.push_back({32, 1, std::move(second), 33, {33}});
  topo.encoders.push_back({33, 0, 1});
  return topo;
}

// Expects exactly one SETCRTC per bring-up and returns it, or an empty call when there was none,
// so that the expectations still run.
class DrmSelection : public DisplayTest {
 protected:
  // Brings the device up and returns what the mode set asked for.
  dd::SetCrtcCall bring_up() {
    EXPECT_EQ(drm_init(1, 32, 800, 600), 0);
    auto calls = dd::setcrtc_calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? dd::SetCrtcCall{} : calls.back();
  }
};

// 1280x720 is chosen although it is listed third; connector 31, CRTC 41 and plane 51 come from
// single_output. The mode set scans out mode_bo[0], and nothing is on the plane yet, so
// shown_fb_id stays 0.
TEST_F(DrmSelection, PrefersTheDefaultSizeWhereverItIsListed) {
  dd::configure(dd::single_output({{1920, 1080}, {1024, 768}, {1280, 720}}));
  auto call = bring_up();
  EXPECT_EQ(call.hdisplay, 1280);
  EXPECT_EQ(call.vdisplay, 720);
  EXPECT_EQ(call.connectors, std::vector<uint32_t>{31});
  EXPECT_EQ(call.crtc_id, 41u);
  EXPECT_EQ(call.fb_id, pdev->mode_bo[0]->fb_id);
  EXPECT_EQ(pdev->width, 1280);
  EXPECT_EQ(pdev->height, 720);
  EXPECT_EQ(pdev->mode_width, 1280);
  EXPECT_EQ(pdev->plane_id, 51u);
  EXPECT_EQ(pdev->shown_fb_id, 0u);
  // Primary planes are only listed to a client that asked for them.
  EXPECT_TRUE(dd::universal_planes(pdev->fd));
}

// With no 1280x720, the first listed mode is set and the frame takes the same size.
TEST_F(DrmSelection, FallsBackToTheFirstListedMode) {
  dd::configure(dd::single_output({{1920, 1080}, {1024, 768}}));
  auto call = bring_up();
  EXPECT_EQ(call.hdisplay, 1920);
  EXPECT_EQ(pdev->width, 1920);
  EXPECT_EQ(pdev->height, 1080);
}

// A size in the mode file beats the default, even though 1280x720 is listed.
TEST_F(DrmSelection, ModeFileNamesTheSize) {
  dd::configure(dd::single_output({{1920, 1080}, {1024, 768}, {1280, 720}}));
  ASSERT_TRUE(write_file(cfg("/tmp/drm_mode.cfg"), "1024x768\n"));
  auto call = bring_up();
  EXPECT_EQ(call.hdisplay, 1024);
  EXPECT_EQ(call.vdisplay, 768);
}

// Connector 32 is disconnected, 33 has no modes and 99 does not exist, so each falls back to 31;
// deinit and clearing between rounds keep one SETCRTC per bring-up. The space and newline around
// 34 are accepted, and its only mode, 800x480, is set.
TEST_F(DrmSelection, ConnectorFileIsSkippedWhenItsOutputCannotBeDriven) {
  dd::Topology topo = dd::single_output({{1024, 768}});
  topo.connectors.push_back({32, 2, {{1280, 720}}, 0, {30}});  // disconnected
  topo.connectors.push_back({33, 1, {}, 0, {30}});             // connected, no modes
  topo.connectors.push_back({34, 1, {{800, 480}}, 0, {30}});
  dd::configure(topo);
  for (const char* id : {"32", "33", "99"}) {
    ASSERT_TRUE(write_file(cfg("/tmp/drm_connector.cfg"), id));
    EXPECT_EQ(bring_up().connectors, std::vector<uint32_t>{31}) << id;
    drm_deinit();
    dd::clear_calls();
  }
  ASSERT_TRUE(write_file(cfg("/tmp/drm_connector.cfg"), " 34\n"));
  auto call = bring_up();
  EXPECT_EQ(call.connectors, std::vector<uint32_t>{34});
  EXPECT_EQ(call.hdisplay, 800);
}

// The variable sizes the frame, not the mode. Each bad text (no height, no digits, no width, zero,
// a sign, an overflowing width) is ignored, and the frame falls back to the 1920x1080 mode.
TEST_F(DrmSelection, FrameSizeFromTheEnvironment) {
  dd::configure(dd::single_output({{1920, 1080}}));
  {
    EnvVar env("ZIRUREZ_DRM_FB_MODE", "800x600");
    auto call = bring_up();
    EXPECT_EQ(call.hdisplay, 1920);
    EXPECT_EQ(pdev->width, 800);
    EXPECT_EQ(pdev->height, 600);
    drm_deinit();
  }
  for (const char* bad : {"800", "letters", "x600", "0x0", "-800x600", "99999999999x600"}) {
    dd::clear_calls();
    EnvVar env("ZIRUREZ_DRM_FB_MODE", bad);
    bring_up();
    EXPECT_EQ(pdev->width, 1920) << bad;
    EXPECT_EQ(pdev->height, 1080) << bad;
    drm_deinit();
  }
}

// The mode is set on the first output. If the second output's mode is narrower or lower, the frame
// takes its width and height together, so the frame can exceed the mode in one dimension.
TEST_F(DrmSelection, FrameShrinksToANarrowerOrLowerOutputInListOrder) {
  dd::configure(two_outputs({{1280, 720}}, {{1024, 768}}));
  auto call = bring_up();
  EXPECT_EQ(call.hdisplay, 1280);
  // Narrower, so both dimensions are taken, although 768 is taller.
  EXPECT_EQ(pdev->width, 1024);
  EXPECT_EQ(pdev->height, 768);
  drm_deinit();

  dd::clear_calls();
  dd::configure(two_outputs({{1024, 768}}, {{1280, 720}}));
  call = bring_up();
  EXPECT_EQ(call.hdisplay, 1024);
  // Lower, so both dimensions are taken again: wider than the mode set.
  EXPECT_EQ(pdev->width, 1280);
  EXPECT_EQ(pdev->height, 720);
}

// With DRM_CONNECTOR_CFG_PATH set, both readers use that one file: "1280x720" reads as connector
// 1280 and as mode 1280x720, while "35" is connector 35 and no mode. A failed mode read leaves w
// and h as they were.
TEST_F(DrmSelection, OneFileServesBothPreferencesWhenNamedByTheEnvironment) {
  const std::string path = root_.at("prefs.cfg");
  EnvVar env("DRM_CONNECTOR_CFG_PATH", path);
  ASSERT_TRUE(write_file(path, "1280x720"));
  int w = 0, h = 0;
  EXPECT_EQ(drm_get_preferred_connector(), 1280);
  EXPECT_EQ(drm_get_preferred_mode(&w, &h), 0);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);

  ASSERT_TRUE(write_file(path, "35"));
  w = h = -7;
  EXPECT_EQ(drm_get_preferred_connector(), 35);
  EXPECT_EQ(drm_get_preferred_mode(&w, &h), -1);
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);

  // The fixed files are not read while the variable is set.
  ASSERT_TRUE(write_file(cfg("/tmp/drm_connector.cfg"), "12"));
  EXPECT_EQ(drm_get_preferred_connector(), 35);
}

// No file or an empty file gives -1, but "abc" gives 0. Leading spaces and a sign are read,
// trailing text is dropped, and a number too big to hold gives -1. In a mode, 'x' must follow the
// width directly, though spaces may come before the height.
TEST_F(DrmSelection, PreferenceTextsAreReadAsTheNumbersTheyStartWith) {
  const std::string conn = cfg("/tmp/drm_connector.cfg"), mode = cfg("/tmp/drm_mode.cfg");
  int w = -7, h = -7;
  EXPECT_EQ(drm_get_preferred_connector(), -1);
  EXPECT_EQ(drm_get_preferred_mode(&w, &h), -1);
  ASSERT_TRUE(write_file(conn, ""));
  EXPECT_EQ(drm_get_preferred_connector(), -1);
  ASSERT_TRUE(write_file(conn, "  -12abc"));
  EXPECT_EQ(drm_get_preferred_connector(), -12);
  ASSERT_TRUE(write_file(conn, "abc"));
  EXPECT_EQ(drm_get_preferred_connector(), 0);
  ASSERT_TRUE(write_file(conn, "99999999999999999999"));
  EXPECT_EQ(drm_get_preferred_connector(), -1);

  ASSERT_TRUE(write_file(mode, "1280 x 720"));
  EXPECT_EQ(drm_get_preferred_mode(&w, &h), -1);
  ASSERT_TRUE(write_file(mode, " 640x 480junk"));
  EXPECT_EQ(drm_get_preferred_mode(&w, &h), 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // Only the first 255 bytes count.
  ASSERT_TRUE(write_file(mode, std::string(255, ' ') + "640x480"));
  // The 255 spaces fill the whole read, so no digits are seen.
  EXPECT_EQ(drm_get_preferred_mode(&w, &h), -1);
}

// With no encoder on the connector, every encoder's possible_crtcs counts: 0b100 | 0b110 allows
// indices 1 and 2 of {41, 42, 43}, and 42, the lower one, is taken.
TEST_F(DrmSelection, CrtcFromAnyEncoderWhenTheConnectorHasNone) {
  dd::Topology topo = dd::single_output({{1280, 720}});
  topo.connectors[0].encoder_id = 0;
  topo.encoders[0].possible_crtcs = 0b100;
  topo.encoders.push_back({35, 0, 0b110});  // belongs to no connector, still counts
  topo.crtcs = {41, 42, 43};
  topo.planes = {{51, 1, true, 0b111}};
  dd::configure(topo);
  EXPECT_EQ(bring_up().crtc_id, 42u);
}

// The plane tuples are {id, type, has type, possible_crtcs}. Only 55 is primary, has a type and
// allows index 1, the CRTC that encoder mask 0b10 picks.
TEST_F(DrmSelection, PlaneMustBePrimaryAndServeTheCrtc) {
  dd::Topology topo = dd::single_output({{1280, 720}});
  topo.crtcs = {40, 41};
  topo.encoders[0].possible_crtcs = 0b10;
  topo.planes = {{50, 0, true, 0b11},    // overlay
              {53, 1, false, 0b11},   // no type: counts as overlay
              {54, 1, true, 0b01},    // primary of the other CRTC
              {55, 1, true, 0b10}};
  dd::configure(topo);
  bring_up();
  EXPECT_EQ(pdev->plane_id, 55u);
  EXPECT_EQ(pdev->crtc_id, 41u);
}

// A mode count with a null list, or no connector at all, gives no mode.
TEST_F(DrmSelection, ModeSearchWithoutAModeList) {
  drm_dev dev{};
  drmModeConnector conn{};
  conn.count_modes = 1;  // a count without a list
  EXPECT_EQ(drm_find_best_mode(&dev, &conn), nullptr);
  EXPECT_EQ(drm_find_best_mode(&dev, nullptr), nullptr);
}

// name becomes the test name suffix; arrange sets up the failing device before drm_init; message
// is the stderr text expected before the common "drm setup failed" line.
struct SetupFailure {
  const char* name;
  void (*arrange)();
  const char* message;
};

class SetupFailures : public DrmSelection, public ::testing::WithParamInterface<SetupFailure> {};

// Whatever step fails, drm_init returns -1, prints that step's message and then the common line,
// and leaves pdev null.
TEST_P(SetupFailures, ReportTheStepAndLeaveNothingOpen) {
  GetParam().arrange();
  CaptureStderr err;
  EXPECT_EQ(drm_init(1, 32, 800, 600), -1);
  EXPECT_EQ(err.text(), std::string(GetParam().message) + "drm setup failed\n");
  EXPECT_EQ(pdev, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    DrmSetupStep, SetupFailures,
    ::testing::Values(
        SetupFailure{"resources", [] { dd::fail(dd::Req::GetResources); }, "drm get resource failed: Invalid argument\n"},
        SetupFailure{"connector",
                     [] {
                       // Connection 2 marks the only connector disconnected.
                       auto topo = dd::single_output();
                       topo.connectors[0].connection = 2;
                       dd::configure(topo);
                     },
                     "drm find connector failed\n"},
        SetupFailure{"crtc",
                     [] {
                       // No encoder and an empty mask leave no CRTC to choose.
                       auto topo = dd::single_output();
                       topo.connectors[0].encoder_id = 0;
                       topo.encoders[0].possible_crtcs = 0;
                       dd::configure(topo);
                     },
                     "drm find crtc failed\n"},
        // An encoder claiming a CRTC the device does not have.
        SetupFailure{"crtc_out_of_range",
                     [] {
                       auto topo = dd::single_output();
                       topo.connectors[0].encoder_id = 0;
                       topo.encoders[0].possible_crtcs = 1u << 5;
                       dd::configure(topo);
                     },
                     "drm find crtc failed\n"},
        SetupFailure{"plane",
                     [] {
                       // One overlay (type 0) and one cursor (type 2): no primary plane exists.
                       auto topo = dd::single_output();
                       topo.planes = {{50, 0, true, 1}, {52, 2, true, 1}};
                       dd::configure(topo);
                     },
                     "drm find plane failed\n"},
        SetupFailure{"mode_buffer", [] { dd::fail(dd::Req::CreateDumb); },
                     "create dumb failed: Invalid argument\ncreate dumb bo 0 failed\n"},
        SetupFailure{"mode_set", [] { dd::fail(dd::Req::SetCrtc); }, "drm set mode failed: Invalid argument\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zr::test
