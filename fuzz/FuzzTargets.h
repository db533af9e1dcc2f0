// The fuzz target bodies. Each takes one input of any length and content, drives the library with
// it, and checks every outcome that the library's behaviour fixes against a model of its own. A
// body returns normally when all held; it throws plenarix::fuzz::Mismatch when the library
// disagreed with the model. Every body leaves the library as it found it: no error stream bound,
// no storage failure planned, every object it made released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace plenarix::fuzz {

// The words of a section command (first line of the input), then a trial deformation (second
// line), then a recorder's words (third line): the command's outcome and messages, and for a
// section it returns, its evaluation, description, copy, recorded responses and transfer.
void sectionCommand(const std::uint8_t* data, std::size_t size);

// Seven doubles that a data channel hands to a section's receive, with the channel's result and
// behaviour: what the section takes, refuses and reports.
void receiveRecord(const std::uint8_t* data, std::size_t size);

// A sequence of stores, prints and flattenings on one value holder, against a model of it.
void information(const std::uint8_t* data, std::size_t size);

// Construction, assignment and arithmetic of vectors, matrices and IDs of bounded shapes, with
// storage failures on chosen requests, against plain reference loops.
void containers(const std::uint8_t* data, std::size_t size);

// A sequence of operations on a tag-keyed object storage, against a model on the standard map.
void taggedMap(const std::uint8_t* data, std::size_t size);

// Damaged and whole framed records into the decoder that the MPI channel and the folder database
// apply to the bytes they receive.
void channelRecord(const std::uint8_t* data, std::size_t size);

// Damaged and whole stored records into the SQLite database's record decoder.
void storedRecord(const std::uint8_t* data, std::size_t size);

// Script text into zdxhost's interpreter with the built plug-in, fenced in and bounded in commands,
// time and memory (built only with the driver).
void script(const std::uint8_t* data, std::size_t size);

struct Target {
  const char* name;  // also the folder of its corpus and regression inputs
  void (*run)(const std::uint8_t* data, std::size_t size);
};

// Every target, in a fixed order.
std::span<const Target> targets();

}  // namespace plenarix::fuzz
