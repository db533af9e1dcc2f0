// The results of a solved membrane model as files: a VTK XML unstructured grid (.vtu, which
// ParaView opens) and a PNG picture of the deformed mesh coloured by a resultant (drawn by
// matplotlib). A file is written under a temporary name and renamed when complete, so a failure
// leaves no half-written file.
#pragma once

#include <string>

#include "host/membrane/Model.h"

namespace zdx::membrane {

// Displacements (vectors), reactions, and N11 N22 N12 at the nodes (averaged) and in the
// cells (the mean over the element's integration points), with the element tags, sections and
// the process that evaluated each element ("partition"). Every process holds every result after
// a solve, so one process writes the whole file.
void writeVtu(const Model& model, const std::string& path);

// A parallel grid: FILE.pvtu names one piece per process, FILE_RANK.vtu in the same folder. Each
// process writes its own piece (writeVtuPiece), the grid of its own elements and of the nodes
// they use (nodes on a border between processes are in both pieces), with the same fields as
// writeVtu; one process writes the .pvtu itself (writePvtu). On one process the one piece holds
// the whole model.
std::string pieceName(const std::string& path, int rank);
void writeVtuPiece(const Model& model, const std::string& path);
void writePvtu(const Model& model, const std::string& path, int pieces);

// The mesh displaced by `scale` times the displacements (scale 0: chosen so that the largest
// displacement is a twentieth of the model's size), coloured by the nodal N11, N22 or N12.
void writePicture(const Model& model, const std::string& path, const std::string& resultant, double scale);

}  // namespace zdx::membrane
