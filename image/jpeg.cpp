#include "image/jpeg.h"

#include <jerror.h>

#include <cstring>

#include "image/image_limits.h"

namespace {

// Owns the file and the decompression object of one operation; lives outside
// the functions that call setjmp (see png.cpp).
struct JpegReader {
  std::FILE* file = nullptr;
  jpeg_decompress_struct cinfo{};
  jpeg_error_jump err{};
  jpeg_progress_mgr progress{};
  bool created = false;

  JpegReader() = default;
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&cinfo);
    if (file) std::fclose(file);
  }
};

// libjpeg only warns when the data ends early and fills the rest with gray;
// a picture cut short is a broken picture, so that warning is an error here.
void emit_message(j_common_ptr cinfo, int msg_level) {
  if (msg_level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) cinfo->err->error_exit(cinfo);
  if (msg_level < 0) {
    // The default routine's behaviour: show the first warning, count them all.
    if (cinfo->err->num_warnings == 0 || cinfo->err->trace_level >= 3)
      cinfo->err->output_message(cinfo);
    cinfo->err->num_warnings++;
  } else if (cinfo->err->trace_level >= msg_level) {
    cinfo->err->output_message(cinfo);
  }
}

// A progressive file may repeat its scans without end, each one a pass over
// the whole picture: a few kilobytes could keep the decoder busy for minutes.
// Real encoders write a few dozen at most.
constexpr int kMaxScans = 100;

void check_scans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  std::fprintf(stderr, "Corrupt JPEG data: more than %d scans\n", kMaxScans);
  std::longjmp(reinterpret_cast<jpeg_error_jump*>(cinfo->err)->setjmp_buffer, 1);
}

int open_jpeg(JpegReader& r, const zr::picture_input& in) {
  r.file = zr::open_picture(in);
  if (!r.file) return IMAGE_UNREADABLE;
  r.cinfo.err = jpeg_std_error(&r.err.pub);
  r.err.pub.error_exit = jpeg_cb_error_exit;
  r.err.pub.emit_message = emit_message;
  return IMAGE_OK;
}

// What read_size() returns for a header past the picture limit: the size
// is known, nothing is decoded.
constexpr int kTooBig = 3;

// Reads the header and works out the output size, without starting the
// decoder (which allocates and sets up all of it).
int read_size(JpegReader& r) {
  if (setjmp(r.err.setjmp_buffer)) return IMAGE_CORRUPT;
  r.created = true;  // destroying a never-created object is a no-op
  jpeg_create_decompress(&r.cinfo);
  // Beyond this the library would need a backing store, which it lacks: the
  // decode ends with an error instead of taking more.
  r.cinfo.mem->max_memory_to_use = static_cast<long>(zr::kJpegDecoderBytes);
  r.progress.progress_monitor = check_scans;
  r.cinfo.progress = &r.progress;  // creating clears it
  jpeg_stdio_src(&r.cinfo, r.file);
  jpeg_read_header(&r.cinfo, TRUE);
  r.cinfo.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&r.cinfo);
  if (zr::image_bytes(static_cast<int>(r.cinfo.output_width),
                      static_cast<int>(r.cinfo.output_height), 4) == 0)
    return kTooBig;
  return IMAGE_OK;
}

// For a progressive file jpeg_start_decompress allocates and clears the
// coefficients of the whole picture: a header of a few bytes could claim
// gigabytes, so it runs only once read_size() passed.
int start(JpegReader& r) {
  if (setjmp(r.err.setjmp_buffer)) return IMAGE_CORRUPT;
  jpeg_start_decompress(&r.cinfo);
  return IMAGE_OK;
}

// Decodes straight into `buffer`, as many rows a call as the library offers.
int read_rows(JpegReader& r, unsigned char* buffer) {
  if (setjmp(r.err.setjmp_buffer)) return IMAGE_CORRUPT;
  j_decompress_ptr cinfo = &r.cinfo;
  if (cinfo->output_components == 3) {
    const std::size_t row_bytes = std::size_t(cinfo->output_width) * 3;
    // The rows follow the library's scan-line count: no local is changed
    // after setjmp.
    JSAMPROW rows[4];
    while (cinfo->output_scanline < cinfo->output_height) {
      const JDIMENSION left = cinfo->output_height - cinfo->output_scanline;
      const JDIMENSION count = left < 4 ? left : 4;
      for (JDIMENSION i = 0; i < count; ++i)
        rows[i] = buffer + (std::size_t(cinfo->output_scanline) + i) * row_bytes;
      jpeg_read_scanlines(cinfo, rows, count);
    }
  }
  // Fails when no rows were read, so other component counts end up here as 2.
  jpeg_finish_decompress(cinfo);
  return IMAGE_OK;
}

}  // namespace

void jpeg_cb_error_exit(j_common_ptr cinfo) {
  cinfo->err->output_message(cinfo);
  auto* jump = reinterpret_cast<jpeg_error_jump*>(cinfo->err);
  std::longjmp(jump->setjmp_buffer, 1);
}

namespace zr {

int jpeg_id(const picture_input& in) {
  unsigned char head[10];
  const long n = picture_head(in, head, sizeof head);
  if (n >= 10 && std::memcmp(head + 6, "JFIF", 4) == 0) return 1;
  return n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

int jpeg_getsize(const picture_input& in, int* x, int* y) {
  JpegReader r;
  if (int rc = open_jpeg(r, in)) return rc;
  // Too big is still a size: the caller refuses it as such.
  if (int rc = read_size(r); rc != 0 && rc != kTooBig) return rc;
  *x = static_cast<int>(r.cinfo.output_width);
  *y = static_cast<int>(r.cinfo.output_height);
  return IMAGE_OK;
}

int jpeg_load(const picture_input& in, unsigned char* buffer, unsigned char** /*alpha*/, int x, int y) {
  JpegReader r;
  if (int rc = open_jpeg(r, in)) return rc;
  if (int rc = read_size(r)) return rc == kTooBig ? IMAGE_CORRUPT : rc;
  // `buffer` was sized from the size query; never write past it.
  if (r.cinfo.output_width != static_cast<JDIMENSION>(x) ||
      r.cinfo.output_height != static_cast<JDIMENSION>(y) || zr::image_bytes(x, y, 4) == 0)
    return IMAGE_CORRUPT;
  if (int rc = start(r)) return rc;
  return read_rows(r, buffer);
}

}  // namespace zr

int fh_jpeg_id(const char* name) { return zr::jpeg_id({name}); }

int fh_jpeg_getsize(const char* name, int* x, int* y) { return zr::jpeg_getsize({name}, x, y); }

int fh_jpeg_load(const char* name, unsigned char* buffer, unsigned char** alpha, int x, int y) {
  return zr::jpeg_load({name}, buffer, alpha, x, y);
}
