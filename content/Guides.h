#pragma once
// Drawing guides: square grids at real scale, perspective grids, a level and plumb cross,
// composition lines and ellipse templates, generated as dark lines on transparency with a
// real width in millimetres. Content ids are Prefix + key. Every call draws into its own
// canvas, so Draw is safe on any thread; the loader runs it on a worker (DrawAsync).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Tasks.h"

namespace qm {

class Guides {
public:
    static constexpr std::string_view Prefix = "guide:";
    // Pixels of the longer canvas side.
    static constexpr int Side = 1536;
    static constexpr std::size_t Count = 9;

    // RGBA, 8 bits a channel, rows from the bottom up (the texture order).
    struct Picture {
        std::vector<std::uint8_t> Pixels;
        int Width = 0;
        int Height = 0;
        float WidthMM = 0; // real width of the whole picture
    };

    // An 8-bit coverage mask, all 0 at the start. Coordinates are pixels, x to the right and
    // y up from the bottom edge; pixel (column, row) has its centre at (column + 0.5, row + 0.5).
    class Canvas {
    public:
        Canvas(int width, int height);
        int Width() const { return width_; }
        int Height() const { return height_; }
        // Index = column + row × Width.
        const std::vector<std::uint8_t>& Alpha() const { return alpha_; }
        std::uint8_t At(int column, int row) const { return alpha_[std::size_t(column) + std::size_t(row) * width_]; }

        // An anti-aliased stroke with round ends, merged by maximum: overlapping strokes
        // never darken beyond the strongest. Any coordinates are safe, however far outside.
        void Line(engine::Vec2 a, engine::Vec2 b, float width, float strength);
        // 160 straight segments.
        void Ellipse(engine::Vec2 centre, float radiusX, float radiusY, float width, float strength);
        // The four edges, strength 1 (drawn half inside).
        void Frame(float width);
        // Colour 20, 20, 20 with the coverage as alpha.
        Picture Done(float widthMM) const;

    private:
        int width_;
        int height_;
        std::vector<std::uint8_t> alpha_;
    };

    static std::string IdAt(std::size_t index);
    static std::string LabelAt(std::size_t index);
    static bool IsGuide(std::string_view id);

    // The guide whose full id equals id, drawn afresh; none for any other id.
    static std::optional<Picture> Draw(std::string_view id);
    // Draw on a worker of the pool; poll the task from the main thread.
    static std::shared_ptr<engine::Task<std::optional<Picture>>> DrawAsync(
        std::string id, engine::TaskPool& pool = engine::TaskPool::Shared());
};

} // namespace qm
