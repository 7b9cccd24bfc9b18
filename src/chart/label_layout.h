// Where the texts of a picture go when its figures are measured values, not
// rates: how wide a text is taken to be, a placer that puts each label at the
// first of its candidate spots clear of those placed before, round ticks of
// a linear axis, and the frame of a panel on two linear axes whose figure
// title keeps clear of its tick labels however wide they are.
//
// The width of a text is an estimate on the wide side for the pictures' sans
// serif (no font is measured), so that labels kept apart by it stay apart
// when drawn.
//
// A LabelPlacer is used by one thread at a time; the free functions are pure.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chart/canvas.h"

namespace yieldsim::chart {

// The box a text takes: its baseline at y, from 0.8 em above it to 0.25 em
// below; anchored "start", "middle" or "end" at x.
Box textBox(double x, double y, const char* anchor, std::string_view content, double fontSize);

// Whether two boxes share more than a point; whether `inner` lies in `outer`.
bool overlap(const Box& a, const Box& b);
bool inside(const Box& inner, const Box& outer);

// A candidate place of a label.
struct Spot {
  double x;
  double y;
  const char* anchor;
};

class LabelPlacer {
 public:
  // Labels go within `area`, each at least `gap` pixels from every other.
  explicit LabelPlacer(const Box& area, double gap = 2.0) : area_(area), gap_(gap) {}

  // Keeps `box` clear of the labels placed from now on.
  void reserve(const Box& box) { placed_.push_back(box); }

  // The first of `spots` where `content` lies within the area and clear of
  // everything placed or reserved, which it then reserves; none when no
  // spot will do.
  std::optional<Spot> place(std::string_view content, double fontSize, std::span<const Spot> spots);

 private:
  Box area_;
  double gap_;
  std::vector<Box> placed_;
};

// A range of values to draw, widened by 6 % of its size each side (by 5 %
// of the value, or 1, when the values are all one); drawable when its ends
// and its size are finite and it is not empty. REQUIRES: values not empty.
struct ValueRange {
  double low;
  double high;
};
ValueRange paddedRange(const std::vector<double>& values);
bool drawable(const ValueRange& range);

// `text` in `fontSize` and `colour`, of class `cls`, at the first of
// `spots` the placer finds free; nothing when none is.
void placeTag(Canvas& canvas, LabelPlacer& placer, const std::string& text, double fontSize,
              const std::vector<Spot>& spots, const char* cls, const char* colour);

// Ticks at round steps (1, 2 or 5 times a power of ten) from `low` to
// `high`, as many as fit `pixels` of axis with room for their labels (at
// most `most`, at least two where the range holds two), each labelled with
// the decimals its step needs. With `whole` the step is at least 1.
// REQUIRES: low < high, both finite.
std::vector<Tick> roundTicks(double low, double high, double pixels, int most, bool whole = false);

// The room a panel needs left of its box for the labels of `yTicks` (11 px)
// and its figure title.
double leftRoom(const std::vector<Tick>& yTicks);

// The frame, grid, ticks and titles of a panel on two linear axes, as
// Canvas::openPanel draws a panel on the rate axis, in a group with id `id`
// that stays open; the figure's title stands clear of the widest tick label
// (leftRoom tells how far left it reaches).
void openLinearPanel(Canvas& canvas, const std::string& id, const std::string& title,
                     const Axes& axes, const std::vector<Tick>& xTicks,
                     const std::vector<Tick>& yTicks, const std::string& yTitle,
                     const std::string& xTitle);

}  // namespace yieldsim::chart
