// The join: every part's header and text are read and checked first (one picture: the same place,
// size and steps, full-width bands meeting exactly from the top row to the bottom one), then the
// output is opened and the parts' rows stream through the encoder, a block of rows at a time, one
// part open at a time. The output's text is the whole picture's; nothing of a part's --region stays.
#include "app/joincommand.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/rendercommand.h"
#include "platform/picturefile.h"
#include "platform/safewrite.h"
#include "platform/stopsignals.h"

namespace {

constexpr int32_t kJoinRows = 64;  // rows read and written at a time

int refuse(const std::string& part, const std::string& why) {
    std::fprintf(stderr, "fraktal: cannot join %s: %s\n", part.c_str(), why.c_str());
    return 1;
}

std::string sizeText(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

int runJoinCommand(const Options& options) {
    const std::string& path = options.joinPath;
    PictureText whole;
    int32_t dpi = 0;
    int32_t nextRow = 0;
    for (size_t i = 0; i < options.joinParts.size(); ++i) {
        const std::string& name = options.joinParts[i];
        platform::PictureHeader header;
        std::string why;
        if (!platform::readPictureHeader(name, header, why)) return refuse(name, why);
        if (!header.hasText) return refuse(name, "it holds no text of fraktal --render");
        PictureText text;
        if (!readPictureText(header.info.text, text, why)) return refuse(name, why);
        const PictureRegion region =
            text.region.width == 0 ? PictureRegion{0, 0, text.width, text.height} : text.region;
        if (i == 0) {
            whole = text;
            dpi = header.info.dpi;
        } else if (text.place != whole.place) {
            return refuse(name, "it shows another place or palette than " + options.joinParts[0]);
        } else if (text.width != whole.width || text.height != whole.height || text.iterations != whole.iterations) {
            return refuse(name, "it is part of a " + sizeText(text.width, text.height) + " picture of " +
                                    std::to_string(text.iterations) + " steps, " + options.joinParts[0] +
                                    " of a " + sizeText(whole.width, whole.height) + " one of " +
                                    std::to_string(whole.iterations));
        }
        if (header.width != region.width || header.height != region.height)
            return refuse(name, "it holds " + sizeText(header.width, header.height) + " pixels, its text says " +
                                    sizeText(region.width, region.height));
        if (region.x != 0 || region.width != whole.width)
            return refuse(name, "it is not a band of the picture's whole width (" + std::to_string(whole.width) + ")");
        if (region.y != nextRow)
            return refuse(name, "it starts at row " + std::to_string(region.y) + ", the parts before it end at row " +
                                    std::to_string(nextRow));
        nextRow += region.height;
    }
    if (nextRow != whole.height)
        return refuse(options.joinParts.back(), "the parts end at row " + std::to_string(nextRow) + " of the " +
                                                    std::to_string(whole.height) + " rows");

    platform::PictureInfo info(pictureText(whole.place, whole.width, whole.height, whole.iterations, {}));
    info.software = softwareText();
    info.dpi = options.dpi != 0 ? options.dpi : dpi;
    platform::SafeFile file;
    std::unique_ptr<platform::PictureEncoder> encoder;
    if (const int refused = startPictureFile(file, path, options.renderFormat, whole.width, whole.height, info, encoder);
        refused != 0)
        return refused;
    std::vector<uint8_t> rows(static_cast<size_t>(whole.width) * 3 * kJoinRows);
    for (const std::string& name : options.joinParts) {
        std::string why;
        const std::unique_ptr<platform::PictureReader> reader = platform::openPicture(name, why);
        if (!reader) return refuse(name, why);
        for (int32_t row = 0; row < reader->header().height; row += kJoinRows) {
            if (platform::stopFlag().load()) return stoppedWithout(path);
            const int32_t count = std::min(kJoinRows, reader->header().height - row);
            if (!reader->readRows(rows.data(), count)) return refuse(name, reader->reason());
            errno = 0;
            if (!encoder->writeRows(rows.data(), count)) return couldNotWrite(path, errno);
        }
        if (!reader->finish()) return refuse(name, reader->reason());
    }
    errno = 0;
    if (!encoder->finish() || !file.finish()) return couldNotWrite(path, errno);
    if (const int published = publishPicture(file, path); published != 0) return published;
    std::fprintf(stdout, "%s: %s\n", path.c_str(), whole.place.c_str());
    std::fflush(stdout);
    return 0;
}
