/*
 * Keeps one recorded value in an Information of its own, which derived classes refill through
 * fetch, while printing and access go straight to it.
 */
#include "framework/Response.h"

Response::Response(const Vector& value) : info(value) {}

Response::Response(const Matrix& value) : info(value) {}

Response::~Response() = default;

int Response::fetchSensitivity(int /*gradIndex*/) { return 0; }

Information& Response::information() { return info; }

void Response::printTo(std::ostream& stream, int flag) { info.printTo(stream, flag); }

void Response::printTo(OutputStream& stream, int flag) { info.printTo(stream, flag); }
