// The results of a solved membrane model as files: a VTK XML unstructured grid (.vtu, which
// ParaView opens) and a PNG picture of the deformed mesh coloured by a resultant (drawn by
// matplotlib). A file is written under a temporary name and renamed when complete, so a failure
// leaves no half-written file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/membrane/Model.h"

namespace zdx::membrane {

// Displacements (vectors), reactions, N11 N22 N12 and eps11 eps22 gamma12 (global axes) at the
// nodes (averaged) and in the cells (the mean over the element's integration points), with the
// element tags, sections, fibre angles and the process that evaluated each element
// ("partition"); where any element has an angle, also the cells' material-axis values
// (eps11_material ... N12_material). The values are raw binary data appended to the XML (UInt64
// size headers), or text with `ascii`. Of a model held whole, every process holds every result
// after a solve, so process 0 alone calls it. Of a divided model it is collective: every process
// gives its share (its own nodes, in the mesh's global numbering, and its elements) and process 0
// writes the file, each process's share of one array at a time; every process fails alike.
void writeVtu(const Model& model, const std::string& path, bool ascii = false);

// A state of the nodes other than the solution (a mode shape, a step of a motion) in the form of
// writeVtu: the vectors of the plane (2 values per node, node order), each with its name (the
// first is the one ParaView shows), and numbers of the whole state (a frequency) as field data.
// Called as writeVtu is: collective for a divided model, whose vectors are 2 per node it holds.
using StateVector = std::pair<std::string, const std::vector<double>*>;
using StateNumber = std::pair<std::string, double>;
void writeState(const Model& model, const std::string& path, const std::vector<StateVector>& vectors,
                const std::vector<StateNumber>& numbers, bool ascii = false);

// Process `rank` of `size` writes the piece of the elements it evaluated, PATH's name without
// .pvtu followed by _RANK.vtu (the same arrays, the nodes its elements use), and process 0 the
// parallel file PATH (.pvtu) that names every piece. Called by every process.
void writePvtu(const Model& model, const std::string& path, bool ascii, int rank, int size);
// The name of piece `rank` of the parallel file `path`.
std::string piecePath(const std::string& path, int rank);

// The mesh displaced by `scale` times the displacements (scale 0: chosen so that the largest
// displacement is a twentieth of the model's size), coloured by the nodal N11, N22 or N12 with
// the colours spanning the 1st to the 99th percentile (an extended colour bar beyond) and the
// peak marked with its value. Drawn by process 0: of a model held whole process 0 alone calls it;
// of a divided model every process does, and process 0 gathers what is drawn (each node's
// displaced place and value, each element's corners), never the model.
void writePicture(const Model& model, const std::string& path, const std::string& resultant, double scale);

}  // namespace zdx::membrane
