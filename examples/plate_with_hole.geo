// A quarter of a strip ten hole diameters wide and thirty long, with a central circular hole of
// diameter 1: x from 0 to 15, y from 0 to 5, the hole's centre at the origin. The mesh is refined
// towards the hole by a distance field.
R = 0.5;
Lx = 15;
Ly = 5;
Point(1) = {0, 0, 0};
Point(2) = {R, 0, 0};
Point(3) = {Lx, 0, 0};
Point(4) = {Lx, Ly, 0};
Point(5) = {0, Ly, 0};
Point(6) = {0, R, 0};
Line(1) = {2, 3};
Line(2) = {3, 4};
Line(3) = {4, 5};
Line(4) = {5, 6};
Circle(5) = {6, 1, 2};
Curve Loop(1) = {1, 2, 3, 4, 5};
Plane Surface(1) = {1};

Physical Surface("plate") = {1};
Physical Curve("bottom") = {1};   // y = 0: the symmetry line along the load
Physical Curve("end") = {2};      // x = 15: the loaded end
Physical Curve("left") = {4};     // x = 0: the symmetry line across the load
Physical Curve("hole") = {5};
Physical Point("top of hole") = {6};

// Small elements at the hole, growing to 0.5 four radii away.
Field[1] = Distance;
Field[1].CurvesList = {5};
Field[1].NumPointsPerCurve = 200;
Field[2] = Threshold;
Field[2].InField = 1;
Field[2].SizeMin = 0.008;
Field[2].SizeMax = 0.5;
Field[2].DistMin = 0.02;
Field[2].DistMax = 4;
Background Field = 2;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
// Frontal-Delaunay triangles recombined into quadrilaterals (the frontal quadrilateral
// algorithm, 8, fails with a background size field in Gmsh 4.8).
Mesh.Algorithm = 6;
Mesh.RecombineAll = 1;
// Every element size above is halved (7682 elements): the concentration is then within 0.3% of
// its converged value (docs/zdxhost.md, "The hole study"). Gmsh's -clscale, or another value
// here, refines every size together.
Mesh.MeshSizeFactor = 0.5;
