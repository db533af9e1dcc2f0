/*
 * Supplies the fallback answers for the named parameter and variable hooks, which ignore their
 * arguments, so a derived class overrides just those it supports.
 */
#include "section/bases/MovableObject.h"

const char* MovableObject::getClassTypeName() const { return "UnknownMovableObject"; }

int MovableObject::bindParameter(const char**, int, Information&) { return -1; }
int MovableObject::applyParameter(int, Information&) { return 0; }
int MovableObject::selectParameter(int) { return 0; }
int MovableObject::putVariable(const char*, Information&) { return -1; }
int MovableObject::fetchVariable(const char*, Information&) { return -1; }
