"""Writes a plain disc image as CSO (version 1 or 2) or ZSO, for the tests.

usage: write_cso.py IMAGE OUTPUT cso1|cso2|zso BLOCK_SIZE INDEX_SHIFT

Every seventh block is stored as it is, the others compressed: deflate without a
header (CSO), LZ4 blocks (ZSO, and every other block of CSO version 2). Blocks
begin at multiples of 2 ** INDEX_SHIFT, the gaps zero.
"""
import struct
import sys
import zlib

import lz4.block

source, output, kind, block_size, shift = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
data = open(source, "rb").read()
blocks = (len(data) + block_size - 1) // block_size
header = (b"ZISO" if kind == "zso" else b"CISO") + struct.pack(
    "<IQIBBH", 24, len(data), block_size, 2 if kind == "cso2" else 1, shift, 0)
out = bytearray(header) + bytearray(4 * (blocks + 1))
entries = []


def align():
    while len(out) % (1 << shift):
        out.append(0)


for i in range(blocks):
    block = data[i * block_size:(i + 1) * block_size]
    align()
    flag = 0
    lz4_block = kind == "zso" or (kind == "cso2" and i % 2 == 1)
    if lz4_block:
        packed = lz4.block.compress(block, store_size=False)
    else:
        deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = deflater.compress(block) + deflater.flush()
    stored = i % 7 == 3 or len(packed) + (1 << shift) >= block_size
    if stored:
        # Version 2 knows a stored block by its length alone: a whole block.
        packed = block + bytes(block_size - len(block)) if kind == "cso2" else block
        flag = 0 if kind == "cso2" else 0x80000000
    elif kind == "cso2" and lz4_block:
        flag = 0x80000000
    entries.append((len(out) >> shift) | flag)
    out += packed
align()
entries.append(len(out) >> shift)
struct.pack_into("<%dI" % len(entries), out, 24, *entries)
open(output, "wb").write(out)
