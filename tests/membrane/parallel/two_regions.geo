// A strip of two materials side by side, 2 x 1: "soft" (0 <= x <= 1, triangles) and "stiff"
// (1 <= x <= 2, quadrilaterals), sharing the line x = 1; the boundaries "clamped" (x = 0),
// "loaded" (x = 2) and the point "pin" at the origin.
h = 0.08;
Point(1) = {0, 0, 0, h};
Point(2) = {1, 0, 0, h};
Point(3) = {2, 0, 0, h};
Point(4) = {2, 1, 0, h};
Point(5) = {1, 1, 0, h};
Point(6) = {0, 1, 0, h};
Line(1) = {1, 2};
Line(2) = {2, 5};
Line(3) = {5, 6};
Line(4) = {6, 1};
Line(5) = {2, 3};
Line(6) = {3, 4};
Line(7) = {4, 5};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Curve Loop(2) = {5, 6, 7, -2};
Plane Surface(2) = {2};
Recombine Surface{2};
Physical Surface("soft") = {1};
Physical Surface("stiff") = {2};
Physical Curve("clamped") = {4};
Physical Curve("loaded") = {6};
Physical Point("pin") = {1};
