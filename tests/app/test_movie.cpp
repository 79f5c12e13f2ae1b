// The movie command's pieces: the parts of --frames I/N cover every frame once, in order; a
// frame's view is the view its own place line gives (deep frames' centres at their own
// precision); and key frames resample to the right pixels (a crop at ratio 2, 2x2 means at 1).
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "app/moviecommand.h"
#include "app/options.h"

namespace {

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

TEST(Movie, PartsCoverEveryFrameOnceInOrder) {
    for (const auto& [fps, seconds, parts] : {std::tuple{10, "3", 2}, std::tuple{25, "1.3", 7}, std::tuple{7, "1", 7},
                                              std::tuple{30, "100", 13}}) {
        int64_t next = 1, frames = 0;
        for (int i = 1; i <= parts; ++i) {
            const Options o = parseOptions({"--movie", "m.mkv", "--fps", std::to_string(fps), "--seconds", seconds,
                                            "--frames", std::to_string(i) + "/" + std::to_string(parts)});
            ASSERT_EQ(o.action, Options::Action::Movie) << o.message;
            EXPECT_EQ(o.firstFrame, next) << i << "/" << parts;
            EXPECT_GE(o.lastFrame, o.firstFrame) << i << "/" << parts;
            next = o.lastFrame + 1;
            frames = o.frames;
        }
        EXPECT_EQ(next, frames + 1) << fps << " x " << seconds;
    }
    const Options whole = parseOptions({"--movie", "m.mp4", "--fps", "24", "--seconds", "2.5"});
    EXPECT_EQ(whole.frames, 60);
    EXPECT_EQ(whole.firstFrame, 1);
    EXPECT_EQ(whole.lastFrame, 60);
}

TEST(Movie, AFrameIsTheViewItsPlaceLineGives) {
    // A deep place whose centre has more digits than the shallow frames hold.
    const std::string centre = "-1.74995768370609350360221450607069970727110579726252077930242837820286008082972804887218672784431700831100544507655659531379747541999999995,0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001";
    const Options o = parseOptions({"--movie", "m.mkv", "--fps", "4", "--seconds", "2", "--centre", centre, "--scale",
                                    "1e-120", "--palette", "0,0,0/255,128,0"});
    ASSERT_EQ(o.action, Options::Action::Movie) << o.message;
    for (int64_t k = 0; k < o.frames; ++k) {
        const ViewSettings frame = movieFrameView(o, k);
        std::vector<std::string> args = words(placeOptions(frame));
        args.insert(args.begin(), {"--render", "f.png"});
        const Options again = parseOptions(args);
        ASSERT_EQ(again.action, Options::Action::Render) << again.message;
        EXPECT_EQ(placeOptions(again.view), placeOptions(frame)) << k;
        EXPECT_EQ(again.view.scale, frame.scale) << k;
        EXPECT_EQ(again.view.scaleExponent, frame.scaleExponent) << k;
        EXPECT_EQ(again.view.centre.re, frame.centre.re) << k;
        if (scaleIsDeep(WideScale{frame.scale, frame.scaleExponent}, frame.centre)) {
            EXPECT_TRUE(again.view.deepCentre == frame.deepCentre) << k;
        }
    }
    EXPECT_EQ(placeOptions(movieFrameView(o, o.frames - 1)), placeOptions(o.view));
}

TEST(Movie, KeyFramesResampleToTheirCentreOrTheirMeans) {
    constexpr int32_t w = 6, h = 4;
    std::vector<uint8_t> key(static_cast<size_t>(4 * w * h * 3));
    std::mt19937 random(5);
    for (uint8_t& b : key) b = static_cast<uint8_t>(random() & 0xfc);  // multiples of 4: means are whole
    auto keyAt = [&](int x, int y, int c) { return int{key[(static_cast<size_t>(y) * 2 * w + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)]}; };
    std::vector<uint8_t> frame(static_cast<size_t>(w * h * 3));
    // Twice the frame's scale: the frame is the key's middle half, pixel for pixel.
    resampleFrame(key.data(), 2 * w, 2 * h, 2.0, frame.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(frame[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)],
                          keyAt(x + w / 2, y + h / 2, c)) << x << "," << y;
    // The frame's own scale: each pixel the mean of the 2x2 key pixels it covers.
    resampleFrame(key.data(), 2 * w, 2 * h, 1.0, frame.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int mean = (keyAt(2 * x, 2 * y, c) + keyAt(2 * x + 1, 2 * y, c) + keyAt(2 * x, 2 * y + 1, c) +
                                  keyAt(2 * x + 1, 2 * y + 1, c)) / 4;
                ASSERT_EQ(frame[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)], mean)
                    << x << "," << y;
            }
}

}  // namespace
