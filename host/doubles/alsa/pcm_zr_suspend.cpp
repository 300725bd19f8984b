// A playback device that can be suspended on cue, for testing how the key
// tone writer recovers. Every frame it accepts is appended to `file`.
//
//   pcm_type.zr_suspend { lib "/path/to/libasound_module_pcm_zr_suspend.so" }
//   pcm.default {
//     type zr_suspend
//     file "/tmp/played.raw"   # where accepted frames go
//     suspend_at 2             # suspend right after the 2nd transfer (0: never)
//     stuck false              # true: every transfer answers -ESTRPIPE
//     resume true              # false: resume leaves it suspended, only prepare helps
//   }
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The record of one opened device, reached through io's private_data. It is created by the open
// function and deleted only in sp_close.
struct suspend_pcm {
  snd_pcm_ioplug_t io{};
  int out_fd = -1;
  int poll_fds[2] = {-1, -1};
  // Counts frames accepted since the last prepare, without wrapping; sp_pointer reduces it modulo
  // the buffer size.
  snd_pcm_uframes_t hw_ptr = 0;
  // Counts every transfer, including refused ones, and prepare never resets it. A positive
  // suspend_at therefore fires once only, counted across recoveries.
  long transfers = 0;
  long suspend_at = 0;
  bool stuck = false;
  bool resume = true;
};

suspend_pcm* self(snd_pcm_ioplug_t* io) { return static_cast<suspend_pcm*>(io->private_data); }

// There is no clock here, so the position moves only when transfer accepts frames.
int sp_start(snd_pcm_ioplug_t*) { return 0; }
int sp_stop(snd_pcm_ioplug_t*) { return 0; }

snd_pcm_sframes_t sp_pointer(snd_pcm_ioplug_t* io) {
  // With a buffer of 1024 frames, hw_ptr 2500 reports 452.
  return static_cast<snd_pcm_sframes_t>(self(io)->hw_ptr % io->buffer_size);
}

snd_pcm_sframes_t sp_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                              snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  suspend_pcm* sp = self(io);
  ++sp->transfers;
  // A stuck device counts the call but writes nothing, and sets the suspended state again on every
  // transfer, so resuming never lasts.
  if (sp->stuck) {
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
    return -ESTRPIPE;
  }
  // For example, S16_LE stereo gives 16 / 8 × 2 = 4 bytes a frame.
  const size_t frame_bytes =
      static_cast<size_t>(snd_pcm_format_physical_width(io->format)) / 8 * io->channels;
  // Access is interleaved only, so the first channel's area addresses every channel; first and
  // step are in bits.
  const char* from = static_cast<const char*>(areas[0].addr) +
                     (areas[0].first + offset * areas[0].step) / 8;
  size_t left = size * frame_bytes;
  // Partial writes are continued and EINTR is retried. Any other error returns -EIO without
  // advancing hw_ptr, even if some bytes were already written.
  while (left > 0) {
    const ssize_t w = ::write(sp->out_fd, from, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -EIO;
    }
    from += w;
    left -= static_cast<size_t>(w);
  }
  sp->hw_ptr += size;
  // The suspension is set after the frames are written and counted, so with suspend_at 2 the
  // second transfer still returns its full size and leaves the stream suspended.
  if (sp->suspend_at > 0 && sp->transfers == sp->suspend_at)
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
  return static_cast<snd_pcm_sframes_t>(size);
}

int sp_prepare(snd_pcm_ioplug_t* io) {
  // Restarts the position at 0 but leaves transfers, stuck and resume unchanged.
  self(io)->hw_ptr = 0;
  return 0;
}

int sp_resume(snd_pcm_ioplug_t* io) {
  if (self(io)->resume) snd_pcm_ioplug_set_state(io, SND_PCM_STATE_RUNNING);
  return 0;
}

// Also used when opening fails before the ioplug exists; descriptors still at -1 are skipped.
int sp_close(snd_pcm_ioplug_t* io) {
  suspend_pcm* sp = self(io);
  if (sp->out_fd >= 0) ::close(sp->out_fd);
  for (int fd : sp->poll_fds)
    if (fd >= 0) ::close(fd);
  delete sp;
  return 0;
}

// Callbacks left unset stay null in this table.
const snd_pcm_ioplug_callback_t callbacks = [] {
  snd_pcm_ioplug_callback_t cb{};
  cb.start = sp_start;
  cb.stop = sp_stop;
  cb.pointer = sp_pointer;
  cb.transfer = sp_transfer;
  cb.prepare = sp_prepare;
  cb.resume = sp_resume;
  cb.close = sp_close;
  return cb;
}();

// Returns the first error; the order of the checks does not matter otherwise.
int set_constraints(snd_pcm_ioplug_t* io) {
  static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE};
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 2, formats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 4000, 192000)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 256, 4 << 20)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0)
    return err;
  return 0;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(zr_suspend) {
  (void)root;
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  auto* sp = new suspend_pcm;
  std::string file;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    // Standard keys every PCM definition may carry are skipped.
    if (!std::strcmp(id, "comment") || !std::strcmp(id, "type") || !std::strcmp(id, "hint"))
      continue;
    const char* s = nullptr;
    long v = 0;
    int b = 0;
    if (!std::strcmp(id, "file") && snd_config_get_string(n, &s) == 0) {
      file = s;
    } else if (!std::strcmp(id, "suspend_at") && snd_config_get_integer(n, &v) == 0) {
      sp->suspend_at = v;
    } else if (!std::strcmp(id, "stuck") && (b = snd_config_get_bool(n)) >= 0) {
      sp->stuck = b;
    } else if (!std::strcmp(id, "resume") && (b = snd_config_get_bool(n)) >= 0) {
      sp->resume = b;
    } else {
      SNDERR("Unknown or bad field %s", id);
      delete sp;
      return -EINVAL;
    }
  }
  // Without a file, frames go to /dev/null; O_TRUNC empties the file at each open.
  sp->out_fd = ::open(file.empty() ? "/dev/null" : file.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // errno is read before sp_close, which only closes what exists.
  if (sp->out_fd < 0 || ::pipe2(sp->poll_fds, O_CLOEXEC) < 0) {
    int err = -errno;
    sp_close(&sp->io);
    return err;
  }
  sp->io.version = SND_PCM_IOPLUG_VERSION;
  sp->io.name = "zr_suspend";
  sp->io.callback = &callbacks;
  sp->io.private_data = sp;
  sp->io.poll_fd = sp->poll_fds[1];  // a pipe's write end: always ready for playback
  sp->io.poll_events = POLLOUT;
  int err = snd_pcm_ioplug_create(&sp->io, name, stream, mode);
  if (err < 0) {
    sp_close(&sp->io);
    return err;
  }
  if ((err = set_constraints(&sp->io)) < 0) {
    // From here the PCM owns the record, so it is released through snd_pcm_ioplug_delete rather
    // than sp_close.
    snd_pcm_ioplug_delete(&sp->io);
    return err;
  }
  *pcmp = sp->io.pcm;
  return 0;
}
SND_PCM_PLUGIN_SYMBOL(zr_suspend)

}  // extern "C"
