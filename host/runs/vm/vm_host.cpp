// The PC's side: the named-pipe key nodes of host/doubles/keys, uevents in a network
// namespace of its own, the card as a folder renamed into place, frames from
// the DRM double's state file.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "host/doubles/drm_double/state_file.h"
#include "host/doubles/keys/key_script.h"
#include "host/doubles/uevent/uevent_bus.h"
#include "host/runs/vm/vm_host.h"
#include "host/runs/vm/vm_io.h"
#include "host/runs/vm/vm_process.h"
#include "host/runs/vm/vm_script.h"

namespace zr::vm {

namespace {

using namespace std::chrono_literals;

class host_place : public place {
 public:
  host_place(std::string root, std::string shots, std::string program)
      : root_(std::move(root)), shots_(std::move(shots)), program_(std::move(program)), keys_(root_) {
    // Keys pressed while the launcher has its devices closed go nowhere, as on the kernel.
    keys_.deliver_as_kernel(true);
  }

  pid_t bring_up() override { return start_launcher(program_, log(), false); }
  bool running(pid_t pid) override {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }
  // Killed, whatever the signal, and started again at once, as its service
  // would: what the PC gives is the frame of a fresh start.
  pid_t kill_launcher(const std::string& name, int, int) override {
    ::kill(launcher, SIGKILL);
    ::waitpid(launcher, nullptr, 0);
    const pid_t pid = start_launcher(program_, log(), true);
    if (!wait_idle(pid, 120s)) check(name, false, "no wait for keys within 120 s of the start");
    return pid;
  }
  // No start limit on the PC: what it gives is the frame of a fresh start.
  pid_t no_display(const std::string& name, int limit_ms) override {
    return kill_launcher(name, SIGKILL, limit_ms);
  }
  void stop_launcher(pid_t pid) override {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  bool add(int dev, bool repeat) override {
    if (!keys_.add(dev)) return false;
    repeats_[dev] = repeat;
    // The kernel's order: the input device, then its evdev node.
    send(zr::uevent::message("add", devpath(dev), "input", ++seq_));
    send(zr::uevent::message("add", devpath(dev) + "/event" + std::to_string(dev), "input", ++seq_));
    return true;
  }
  bool remove(int dev) override {
    if (!keys_.remove(dev)) return false;
    send(zr::uevent::message("remove", devpath(dev) + "/event" + std::to_string(dev), "input", ++seq_));
    send(zr::uevent::message("remove", devpath(dev), "input", ++seq_));
    return true;
  }
  bool key(int dev, uint16_t code, int32_t value) override { return keys_.write_key(dev, code, value); }
  // The kernel's autorepeat, where the device asked for it.
  void hold(int dev, uint16_t code, int ms) override {
    if (repeats_[dev]) {
      keys_.hold_paced(dev, code, ms);
    } else {
      place::hold(dev, code, ms);
    }
  }
  bool card(bool insert) override {
    const std::string node = root_ + "/dev/mmcblk0", mounted = root_ + "/sdcard", out = root_ + "/.card";
    const std::string disk = "/devices/platform/3f000000.pcie/pci0000:00/0000:00:01.0/mmc_host/mmc0/mmc0:4567/block/mmcblk0";
    if (insert) {
      std::ofstream(node).put('\0');
      send(zr::uevent::message("add", disk, "block", ++seq_));
      // Then the automounter.
      ::rmdir(mounted.c_str());
      return ::rename(out.c_str(), mounted.c_str()) == 0;
    }
    send(zr::uevent::message("remove", "/devices/virtual/bdi/179:0", "bdi", ++seq_));
    send(zr::uevent::message("remove", disk, "block", ++seq_));
    ::unlink(node.c_str());
    const bool ok = ::rename(mounted.c_str(), out.c_str()) == 0;
    ::mkdir(mounted.c_str(), 0755);
    return ok;
  }
  void shot(const std::string& name, const std::string&) override {
    if (!wait_idle(launcher, 60s)) check("idle-" + name, false, "the launcher never went back to its wait");
    save_screen(shots_ + "/" + name + ".ppm");
  }
  void tone(const std::string&, const std::string&, int dev, uint16_t code) override {
    keys_.tap(dev, code);
  }
  std::string root() const override { return root_; }

 private:
  std::string log() const { return root_ + "/launcher.log"; }
  static std::string devpath(int dev) { return "/devices/virtual/input/input" + std::to_string(dev + 1); }
  void send(const std::string& msg) {
    if (!bus_.send(msg)) check("uevent", false, "the bus refused a message");
  }
  void save_screen(const std::string& path) {
    const std::string state = root_ + "/drm.state";
    const std::string s = read_text(state);
    zr::drmdouble::StateHeader h{};
    if (s.size() < sizeof h) return;
    std::memcpy(&h, s.data(), sizeof h);
    if (std::memcmp(h.magic, zr::drmdouble::kStateMagic, sizeof h.magic) != 0 || !h.shown ||
        s.size() < h.offset + uint64_t{h.pitch} * h.height) {
      check("host-screen", false, "nothing on the plane for " + path);
      return;
    }
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << h.width << " " << h.height << "\n255\n";
    for (uint32_t y = 0; y < h.height; ++y) {
      for (uint32_t x = 0; x < h.width; ++x) {
        const char* p = s.data() + h.offset + uint64_t{y} * h.pitch + x * 4;
        out.put(p[2]).put(p[1]).put(p[0]);
      }
    }
  }
  std::string root_, shots_, program_;
  zr::keys::key_devices keys_;
  std::array<bool, kDevices> repeats_{};
  zr::uevent::sender bus_;
  unsigned seq_ = 1000;
};

}  // namespace

int host_main(const std::string& root, const std::string& script, const std::string& launcher,
              const std::string& shots) {
  // A bus of our own: the PC's real uevents must not reach the launcher.
  if (::unshare(CLONE_NEWNET) != 0) {
    std::perror("zr_vm_driver: unshare(CLONE_NEWNET)");
    return 1;
  }
  host_place pc(root, shots, launcher);
  return run(pc, script);
}

}  // namespace zr::vm
