// Pictures of result columns, drawn by gnuplot (Debian's gnuplot-nox).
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

// The plotting program: $ZDX_GNUPLOT when set, else gnuplot on the PATH.
std::string plottingProgram();

// Draws `request` into its file, replacing it only when the picture is complete. Throws
// HistoryError for a name of another kind, no curve, a plotting program that is missing or fails
// (with what it said), and a file that cannot be written.
void plot(const PlotRequest& request);

}  // namespace zdx::history
