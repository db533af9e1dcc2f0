// Pictures of result columns, drawn by matplotlib (Debian's python3-matplotlib) through python3.
#pragma once

#include <string>
#include <vector>

namespace zdx::history {

struct Curve {
  std::string title;
  std::vector<double> x;
  std::vector<double> y;
};

struct PlotRequest {
  // Ends in .png or .svg, which picks the format.
  std::string path;
  std::string title;
  std::string xLabel;
  std::string yLabel;
  std::vector<Curve> curves;
};

// The plotting program, a Python with matplotlib: $ZDX_PYTHON3 when set, else the python3 found
// when zdxhost was built (Debian's, in /usr/bin, first).
std::string plottingProgram();

// Draws `request` into its file, replacing it only when the picture is complete. Throws
// HistoryError for a name of another kind, no curve, a plotting program that is missing or fails
// (with what it said), and a file that cannot be written.
void plot(const PlotRequest& request);

}  // namespace zdx::history
