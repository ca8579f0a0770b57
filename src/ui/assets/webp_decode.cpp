#include "ui/assets/webp_decode.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstddef>
#include <memory>

namespace qm::ui {

namespace {

struct AnimationDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

} // namespace

std::optional<DecodedImage> decode_webp(AssetBytes bytes) {
    // The alpha flag comes from the bitstream (the container's flags for an extended or
    // animated file), not from the pixels: an image with alpha stays one even when every
    // pixel is opaque.
    WebPBitstreamFeatures features;
    if (bytes.empty() || WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        return std::nullopt;
    }

    // The animation decoder reads still and animated files alike (the simple decoder
    // refuses animations) and composes each frame on the full canvas.
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return std::nullopt;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPAnimDecoder, AnimationDecoderDeleter> decoder(
        WebPAnimDecoderNew(&data, &options));
    if (!decoder) {
        return std::nullopt;
    }
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp_ms = 0;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) ||
        !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp_ms)) {
        return std::nullopt;
    }

    DecodedImage image;
    image.width = info.canvas_width;
    image.height = info.canvas_height;
    image.has_alpha = features.has_alpha != 0;
    const std::size_t size = std::size_t{image.width} * image.height * 4;
    image.rgba.assign(canvas, canvas + size);
    return image;
}

} // namespace qm::ui
