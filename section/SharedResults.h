// The result objects that every Plenarix section fills and hands out by reference. They exist once
// per loaded library, from load to unload.
#pragma once

struct Vector;
struct Matrix;
struct ID;

namespace plenarix {

Vector& sharedResultant();  // 8 entries
Matrix& sharedTangent();    // 8 × 8
ID& sharedCodes();          // 8 zeros, never written after load

}  // namespace plenarix
