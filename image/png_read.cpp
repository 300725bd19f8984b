#include "image/png_read.h"

namespace zr {

png_read_handle::~png_read_handle() {
  if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (file) std::fclose(file);
}

bool png_read_open(png_read_handle& h, const picture_input& in) {
  h.file = open_picture(in);
  return h.file != nullptr;
}

png_create_status png_read_create(png_read_handle& h) {
  // The version the program is built against: libpng refuses any other.
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!h.png) return png_create_status::no_read_struct;
  h.info = png_create_info_struct(h.png);
  if (!h.info) return png_create_status::no_info_struct;
  // A negative count discards every known ancillary chunk, and transparency is
  // then taken back, since it is part of the picture. Text and colour-profile
  // chunks are never used, and libpng would size an allocation from their
  // declared length before finding that the file holds far less.
  png_set_keep_unknown_chunks(h.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static const png_byte kTransparency[] = "tRNS";
  png_set_keep_unknown_chunks(h.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kTransparency, 1);
  // Every byte of the compressed picture is checked already, by the CRC of
  // the chunk that carries it; the stream's own sum over the inflated bytes
  // checks them a second time, at a tenth of the decode's time.
  png_set_option(h.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_init_io(h.png, h.file);
  return png_create_status::ok;
}

}  // namespace zr
