#pragma once
// Axes of the plot: the range an axis shows, ticks at round numbers and their labels, and the
// linear map between data values and pixel positions.

#include <string>
#include <vector>

// A closed range of data values, lo < hi for every range the functions below return.
struct value_range {
  double lo = 0.0;
  double hi = 1.0;
};

// A range that an axis can show: non-finite ends give [0, 1], swapped ends are put in order,
// and a range of zero width (or one too narrow to tell its ends apart at the size of its
// values) is widened around its centre by 5 % of the centre's magnitude, or to [-1, 1] about 0.
// A width beyond the range of doubles gives [-8e307, 8e307].
value_range usable_range(double lo, double hi);

// usable_range widened on both sides by `fraction` of its width, so that markers at the ends
// of the data do not sit on the frame.
value_range padded_range(double lo, double hi, double fraction);

// The ticks of an axis: every multiple of `step` inside the range, where step is 1, 2 or 5
// times a power of ten.
struct tick_scale {
  value_range range;          // the range the ticks were chosen for (usable_range of the input)
  double step = 1.0;          // the distance between neighbouring ticks
  int exponent = 0;           // step = mantissa x 10^exponent
  int mantissa = 1;           // 1, 2 or 5
  std::vector<double> ticks;  // increasing; each the double nearest to its decimal value
};

// Ticks for the range from lo to hi (made usable as by usable_range), about `target` intervals
// wide: the step is the round number (1, 2 or 5 x 10^k) nearest to (hi - lo) / target, with
// the boundaries between 1, 2, 5 and 10 at 1.5, 3 and 7. A `target` below 1 counts as 1.
tick_scale choose_ticks(double lo, double hi, int target);

// The label of `value`, one of the ticks of `scale`: as many decimals as the step needs
// ("0.4", "-50", "0.05"), or exponent form when the step is below 10^-4 or the largest tick
// magnitude is 10^6 or more, with as many decimals as the largest tick needs ("1.0e-06",
// "1.5e-06"; "5.0e+06", "1.0e+07"). A tick at zero is labelled "0".
std::string tick_label(double value, const tick_scale& scale);

// A linear map between a range of data values and a range of pixel positions; pixel_lo is
// where data_lo is drawn (for a vertical axis, the bottom of the plot area).
struct axis_map {
  double data_lo = 0.0;
  double data_hi = 1.0;
  double pixel_lo = 0.0;
  double pixel_hi = 1.0;

  double to_pixel(double value) const {
    return pixel_lo + (value - data_lo) * (pixel_hi - pixel_lo) / (data_hi - data_lo);
  }
  double to_data(double pixel) const {
    return data_lo + (pixel - pixel_lo) * (data_hi - data_lo) / (pixel_hi - pixel_lo);
  }
};
