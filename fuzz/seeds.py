#!/usr/bin/env python3
"""Writes the binary seed inputs of fuzz/corpus/ (the section command's seeds are plain text and are
kept as they are). Each seed is spelt out in the byte language of its target body, so that a reader
can see what it exercises; run again after changing that language.

    fuzz/seeds.py            # rewrites the generated seeds in place
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The palette of Input::number(): index -> value.
PALETTE = {0.0: 0, 1.0: 2, -1.0: 3, 2.0: 4, 0.5: 5, 3.0: 7, 12.0: 8, 0.25: 9}
INF, NINF, NAN, MAX = 11, 12, 13, 14


def number(value):
    """A double as Input::number() reads it: a palette index, a small integer, or raw bits."""
    if isinstance(value, str):
        return bytes([{"inf": INF, "-inf": NINF, "nan": NAN, "max": MAX, "-0": 1}[value]])
    if value == 0.0 and math.copysign(1.0, value) < 0:
        return bytes([1])
    if value in PALETTE:
        return bytes([PALETTE[value]])
    if float(value).is_integer() and -128 <= value <= 127:
        return bytes([100, int(value) & 0xFF])
    return bytes([255]) + struct.pack(">d", value)


def u32(value):
    return struct.pack(">I", value & 0xFFFFFFFF)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# receive_record: tag, E1, E2, nu, G, h, rho; a byte whose high values starve the section's own
# deformation of storage; a deformation flag (and entries); then rounds of
# action (0 fill, 1 leave alone, 2 broken channel, 3 send), commit tag, channel result, record.
def section(tag=7, constants=(30.0, 12.0, 0.25, 5.0, 0.2, 2.4), strain=None, starved=False):
    data = u32(tag) + b"".join(number(c) for c in constants) + (b"\xf0" if starved else b"\x00")
    if strain is None:
        return data + b"\x00"
    return data + b"\x01" + bytes([len(strain)]) + b"".join(number(e) for e in strain)


def receive(record, result=0, action=0, commit=3):
    results = {0: b"\x00", -1: b"\x01"}
    code = results.get(result, b"\x02" + bytes([(result - 1) % 256]))
    extra = b"\x00" if action == 1 else b""
    return bytes([action]) + u32(commit) + code + extra + b"".join(number(v) for v in record)


def send(result=-1, commit=5):
    return b"\x03" + u32(commit) + (b"\x01" if result == -1 else b"\x00")


GOOD = (12.9, 9.0, 18.0, 0.5, 3.0, 1.0, 0.48)
write("receive_record", "good_record", section() + receive(GOOD))
write("receive_record", "negative_tag_truncates", section() + receive((-12.9,) + GOOD[1:]))
write("receive_record", "failed_receive_changes_nothing", section() + receive(GOOD, result=-1))
write("receive_record", "tag_out_of_range", section() + receive((2147483648.0,) + GOOD[1:]) +
      receive(("nan",) + GOOD[1:]) + receive(("-inf",) + GOOD[1:]) + receive((-2147483648.0,) + GOOD[1:]))
write("receive_record", "failed_send", section() + send(-1) + send(0))
write("receive_record", "broken_channel_then_good", section() + receive(GOOD, action=2) + receive(GOOD))
write("receive_record", "record_left_alone", section() + receive(GOOD) + receive(GOOD, action=1))
write("receive_record", "strain_survives", section(strain=[1, 2, 3, 4, 5, 6, 7, 8]) + receive(GOOD) +
      receive(("inf", "nan", "-0", "max", 0.0, 0.0, "-inf")))
write("receive_record", "deformation_without_storage", section(starved=True) + receive(GOOD) + send(0))
write("receive_record", "degenerate_section", section(constants=(0.0, 0.0, 1.0, 0.0, 0.0, "nan"), strain=[]) +
      receive((1.0, 9.0, 18.0, -1.0, 3.0, 0.0, 0.0)))


# information: fromMatrix flag, failure (0 none, 1 object, 2 storage), the initial value, a
# value-type byte (< 64 sets the type), then operations (low bits pick, bit 7 fails a request).
PUT_INT, PUT_DOUBLE, PUT_ID, PUT_VECTOR, PUT_MATRIX, PUT_TEXT, PRINT, PRINT_HOST, FLATTEN, SET_TYPE = (
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10)
FAIL = 0x80


def info_vector(values, failure=0, value_type=None):
    head = b"\x00" + bytes([failure]) + bytes([len(values)]) + b"".join(number(v) for v in values)
    return head + (bytes([0, value_type]) if value_type is not None else b"\xc8")


def info_matrix(rows, cols, values, failure=0):
    return (b"\x01" + bytes([failure, rows, cols]) + b"".join(number(v) for v in values) + b"\xc8")


def text(s, own=False, held=True):
    """A putText; `held` says whether the holder has a text already (only then is `own` read)."""
    choice = bytes([1 if own else 0]) if held else b""
    return bytes([PUT_TEXT]) + choice + (bytes([0]) if own else bytes([len(s)]) + s.encode())


write("information", "vector_print_flatten",
      info_vector([0.5, 2.0]) + bytes([PRINT, 0, 0, 0, 0, PRINT_HOST, 0, 0, 0, 0, FLATTEN]) +
      bytes([PUT_INT]) + u32(7) + bytes([PRINT, 0, 0, 0, 0, FLATTEN]))
write("information", "matrix_rows_then_flatten",
      info_matrix(2, 2, [1.0, 3.0, 2.0, 4.0]) + bytes([PRINT, 0, 0, 0, 0, FLATTEN, FLATTEN, PRINT_HOST, 0, 0, 0, 0]) +
      bytes([PUT_MATRIX, 0, 3, 1]) + b"".join(number(v) for v in (1.0, 2.0, 3.0)) + bytes([FLATTEN]))
write("information", "text_buffer_reuse",
      info_vector([]) + text("abc", held=False) + text("ab") + text("abcdefghij") + text("", own=True) + bytes([PRINT, 0, 0, 0, 0]))
write("information", "types_one_to_three",
      info_vector([1.0], value_type=1) + bytes([PUT_INT]) + u32(42) + bytes([PRINT, 0, 0, 0, 0, FLATTEN]) +
      bytes([SET_TYPE, 0, 2, PUT_DOUBLE]) + number(-0.5) + bytes([PRINT_HOST, 0, 0, 0, 0, FLATTEN]) +
      bytes([SET_TYPE, 0, 3, PUT_ID, 4, 1]) + u32(5) + u32(0xFFFFFFFF) + u32(7) + u32(9) +
      bytes([PRINT, 0, 0, 0, 0, FLATTEN, PUT_ID, 6, 0]) + u32(1) * 6 + bytes([FLATTEN]))
write("information", "failed_object", info_vector([1.0, 2.0], failure=1) + bytes([PRINT, 0, 0, 0, 0, FLATTEN]))
write("information", "failed_storage", info_matrix(3, 3, [1.0] * 9, failure=2) + bytes([PRINT, 0, 0, 0, 0, FLATTEN]))
write("information", "failed_requests_later",
      info_vector([1.0, 2.0, 3.0]) + bytes([PUT_VECTOR | FAIL, 0, 5]) + b"".join(number(v) for v in (1, 2, 3, 4, 5)) +
      bytes([SET_TYPE, 0, 5, PUT_MATRIX | FAIL, 4, 4]) + number(1.0) * 16 + bytes([FLATTEN | FAIL, FLATTEN]))
write("information", "own_value_stored_back",
      info_vector([1.0, "nan", "-0"]) + bytes([PUT_VECTOR, 1, 0, PUT_MATRIX, 2, 2]) + number(1.0) * 4 +
      bytes([PUT_MATRIX, 1, 0, 0, PRINT, 0, 0, 0, 0]))


# containers: operation bytes (low four bits pick, bit 7 fails the step's request) and their
# arguments: slots, sizes (offset by their lowest value) and numbers.
def vec(slot, n):
    return bytes([0, slot, n + 3])


def mat(slot, r, c, fail=False):
    return bytes([6 | (FAIL if fail else 0), slot, r + 2, c + 2])


def factor(f):
    """A factor from the target's list: 1, 0, -0, -1, 2, NaN."""
    if f == "nan":
        return bytes([5])
    if f == 0.0:
        return bytes([2 if math.copysign(1.0, f) < 0 else 1])
    return bytes([{1.0: 0, -1.0: 3, 2.0: 4}[f]])


write("containers", "vectors_copy_assign",
      vec(0, 8) + vec(1, 0) + bytes([0 | FAIL, 2, 8]) + bytes([1, 1, 0, 2, 0, 1, 2, 0, 0, 1 | FAIL, 2, 0]) +
      bytes([3, 0, 3]) + number(2.5) + bytes([2, 1, 0, 2, 2, 2]))
write("containers", "add_scaled_cases",
      vec(0, 2) + bytes([3, 0, 1]) + number(2.0) +
      b"".join(bytes([4, 0]) + factor(a) + factor(b) + b"\x00\x00" + number(0.0) + number(2.0)
               for a, b in ((0.0, -1.0), (1.0, 0.0), (0.0, 0.0), (2.0, 0.0), (0.0, 1.0), (1.0, 1.0),
                            ("nan", -1.0), (-0.0, 2.0))))
write("containers", "matrix_times_vector",
      vec(0, 2) + bytes([5, 0]) + factor(0.0) + factor(-1.0) + b"\x02" + number(1.0) + number(2.0) + b"\x00" +
      number(1.0) + number(2.0) + number(3.0) + number(4.0) +
      bytes([5, 0]) + factor(1.0) + factor(0.0) + b"\x00\x00")
write("containers", "matrices_product_solve",
      mat(0, 2, 3) + mat(1, 3, 4) + mat(2, 2, 4) + bytes([11, 0, 1, 0, 11, 0, 2, 0, 11, 0, 1, 1, 11, 0, 1, 2]) +
      mat(0, 8, 8) + bytes([12, 0, 1, 0]) + mat(0, 21, 21) + bytes([12, 0, 1, 0]) + mat(1, 1, 24) +
      bytes([12, 1, 2, 0]) + mat(2, 24, 24) + bytes([12, 2, 0, 1, 12, 2, 1, 2, 12, 0, 0, 3]) + mat(1, 3, 3))
write("containers", "matrix_shapes",
      mat(0, 3, 0) + mat(1, -2, -1) + mat(2, 4, 4, fail=True) + bytes([7, 2, 0, 8, 0, 1, 8, 1, 0, 8 | FAIL, 2, 1]) +
      bytes([9, 1, 0]) + number(-0.0) +
      bytes([10, 0]) + factor(2.0) + factor(1.0) + b"\x02\x01")
write("containers", "ids",
      bytes([13, 0, 4]) + u32(3) * 3 + bytes([13, 1, 11]) + u32(1) * 10 + bytes([14, 0, 1, 15, 1, 0, 15 | FAIL, 0, 1]) +
      bytes([13, 1, 6]) + u32(9) * 5 + bytes([15, 0, 1, 13, 0, 0, 15, 1, 0]))


# tagged_map: operation bytes and their arguments (tags: 3 + t + 6 picks a small tag t).
def tag(t):
    if -6 <= t <= 6:
        return bytes([3, t + 6])
    return bytes([2]) + u32(t)


ADD, READD, ADD_NULL, REMOVE, FIND, ITERATE, NEXT, CLEAR, CLEAR_DELETE, EMPTY_COPY, SET_SIZE, DESCRIBE = (
    0, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13)
write("tagged_map", "traversal_order",
      bytes([ADD]) + tag(7) + bytes([ADD]) + tag(-3) + bytes([ADD]) + tag(0) + bytes([ITERATE] + [NEXT] * 5) +
      bytes([DESCRIBE]) + u32(1))
write("tagged_map", "duplicates_and_removal",
      bytes([ADD]) + tag(1) + bytes([ADD]) + tag(1) + bytes([FIND, 0]) + tag(1) + bytes([REMOVE, 0]) + tag(5) +
      bytes([REMOVE, 0]) + tag(1) + bytes([READD, 0, READD, 0, ADD_NULL]))
write("tagged_map", "traversal_while_changing",
      b"".join(bytes([ADD]) + tag(t) for t in (2, 4, 6)) + bytes([ITERATE, NEXT, ADD]) + tag(5) + bytes([ADD]) + tag(1) +
      bytes([REMOVE, 0]) + tag(4) + bytes([NEXT, NEXT, NEXT, NEXT]))
write("tagged_map", "clear_and_copy",
      b"".join(bytes([ADD]) + tag(t) for t in (3, -1, 2)) + bytes([EMPTY_COPY, 3, 0, CLEAR, READD, 0]) +
      bytes([ADD]) + tag(-2) + bytes([CLEAR_DELETE, ITERATE, NEXT]))
write("tagged_map", "set_size_limits", b"".join(bytes([SET_SIZE, i]) for i in range(7)) +
      bytes([ADD]) + tag(-2147483648) + bytes([ADD]) + tag(2147483647) + bytes([ITERATE, NEXT, NEXT, NEXT]))


# channel_record and stored_record: a kind byte (odd: doubles), the two tags, a byte whose odd values
# build a whole record from the entries that follow (then one change, or none), the target's count.
SECTION = (7.0, 30.0, 12.0, 0.25, 5.0, 0.2, 2.4)


def whole_doubles(values, tags=(7, 3)):
    return bytes([1]) + u32(tags[0]) + u32(tags[1]) + bytes([1, len(values)]) + b"".join(number(v) for v in values)


NO_CHANGE, FLIP, CUT, APPEND, REPLACE = 0, 1, 2, 3, 4
write("channel_record", "whole_section_record", whole_doubles(SECTION) + bytes([NO_CHANGE]))
write("channel_record", "flipped_bit", whole_doubles(SECTION) + bytes([FLIP]) + u32(40) + bytes([3]))
write("channel_record", "cut_short", whole_doubles(SECTION) + bytes([CUT]) + u32(70))
write("channel_record", "byte_appended", whole_doubles(SECTION) + bytes([APPEND, 0]))
write("channel_record", "tag_byte_replaced", whole_doubles(SECTION) + bytes([REPLACE, 9]) + u32(8))
write("channel_record", "ints_and_raw_bytes",
      bytes([0]) + u32(1) + u32(2) + bytes([1, 3]) + u32(5) + u32(0xFFFFFFFF) + u32(0) + bytes([NO_CHANGE]) +
      bytes([1]) + u32(0) + u32(0) + bytes([0, 7, 40]) + b"ZDXR\x01\x00\x01\x00" + bytes(32))

KEEP, PAYLOAD, CHECKSUM, COUNT, OTHER_KEY = 0, 1, 2, 3, 4
write("stored_record", "whole_section_record", whole_doubles(SECTION) + bytes([KEEP]))
write("stored_record", "payload_bit", whole_doubles(SECTION) + bytes([PAYLOAD, FLIP]) + u32(17) + bytes([6]))
write("stored_record", "checksum_bit", whole_doubles(SECTION) + bytes([CHECKSUM, 63]))
write("stored_record", "count_changed", whole_doubles(SECTION) + bytes([COUNT]) + u32(6))
write("stored_record", "under_another_section", whole_doubles(SECTION) + bytes([OTHER_KEY]) + u32(8))
write("stored_record", "raw_columns",
      bytes([1]) + u32(1) + u32(1) + bytes([0, 7]) + u32(9) + bytes(8) + bytes([56]) + bytes(56) +
      bytes([0]) + u32(4) + u32(4) + bytes([1, 2]) + u32(0x7FFFFFFF) + u32(1) + bytes([KEEP]))
