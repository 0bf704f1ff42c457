#include "ReducedJpeg.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr, int) {}

// No object with a destructor may live in this frame: a failure leaves it through longjmp.
bool DecodeInto(const std::uint8_t* data, std::size_t length, int reduction, QSize expected,
                ReducedJpeg::Picture& picture) {
    jpeg_decompress_struct info{};
    ErrorExit error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = Fail;
    error.manager.emit_message = Quiet;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        static_cast<int>(info.image_width) != expected.width() ||
        static_cast<int>(info.image_height) != expected.height()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(reduction);
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const auto width = static_cast<std::size_t>(info.output_width);
    const auto height = static_cast<std::size_t>(info.output_height);
    picture.size = QSize(static_cast<int>(width), static_cast<int>(height));
    picture.pixels.resize(width * height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(picture.pixels.data() + width * info.output_scanline);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

std::optional<ReducedJpeg::Picture>
ReducedJpeg::Decode(const std::uint8_t* data, std::size_t length, int reduction, QSize expected) {
    if (data == nullptr || length == 0 ||
        (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8)) {
        return std::nullopt;
    }
    Picture picture;
    if (!DecodeInto(data, length, reduction, expected, picture)) {
        return std::nullopt;
    }
    return picture;
}
