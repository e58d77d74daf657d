#!/usr/bin/env python3
"""Writes the tiny visual-search model the tests run the real loading and inference code on.

The image encoder takes the mean colour of its input and maps it through a 3 x D matrix, the text
encoder averages rows of an embedding table over the token ids; both normalise to unit length, so
"red" and "blue" land next to pure red and pure blue frames. The tokenizer is a word model trained
with spm_train on a dozen lines.

usage: make_tiny_model.py <output folder> [--image-size S] [--dim D] [--context-length L]

The benchmark makes one at the real release's sizes (256 and 768), so the work around the networks
(drawing the input, filling the blob, writing the file) is measured at full size; with the release's
context length (64) as well, the application loads it as its own release.
"""

import argparse
import json
import os
import subprocess
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

DIM = 8
IMAGE_SIZE = 32
CONTEXT_LENGTH = 6
MODEL = "tiny-mean-colour"
VERSION = 1

LINES = [
    "red sky over the sea",
    "a blue car on the road",
    "green grass in the park",
    "the red door is open",
    "blue water and a boat",
    "a man at the desk",
    "the screen shows code",
    "green light on the desk",
    "a woman talks to the camera",
    "red and blue lights",
    "the road to the park",
    "a boat on the sea",
]


def normalised(graph_nodes, source, name, dim):
    # OpenCV 4.6 divides only tensors of one shape, so the norm is first spread over every component.
    graph_nodes += [
        helper.make_node("Mul", [source, source], [name + "_sq"]),
        helper.make_node("ReduceSum", [name + "_sq"], [name + "_sum"], axes=[1], keepdims=1),
        helper.make_node("Add", [name + "_sum", name + "_eps"], [name + "_safe"]),
        helper.make_node("Sqrt", [name + "_safe"], [name + "_norm"]),
        helper.make_node("MatMul", [name + "_norm", name + "_spread"], [name + "_norms"]),
        helper.make_node("Div", [source, name + "_norms"], ["embedding"]),
    ]
    return [
        numpy_helper.from_array(np.array([1e-12], dtype=np.float32), name + "_eps"),
        numpy_helper.from_array(np.ones((1, dim), dtype=np.float32), name + "_spread"),
    ]


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, path)


def image_encoder(path, dim):
    colour_to_space = np.zeros((3, dim), dtype=np.float32)
    for channel in range(3):
        colour_to_space[channel, channel] = 1.0
    nodes = [
        helper.make_node("ReduceMean", ["image"], ["mean"], axes=[2, 3], keepdims=0),
        helper.make_node("MatMul", ["mean", "colour_to_space"], ["raw"]),
    ]
    inits = [numpy_helper.from_array(colour_to_space, "colour_to_space")]
    inits += normalised(nodes, "raw", "n", dim)
    graph = helper.make_graph(
        nodes, "image_encoder",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, IMAGE_SIZE, IMAGE_SIZE])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, [1, dim])],
        inits)
    save(graph, path)


def text_encoder(path, table):
    # Opset 11, the newest whose reductions OpenCV 4.6 reads. OpenCV 4.6 gathers only with constant indices, so the table lookup is spelt with 1 x 1
    # convolutions: channel v holds 1 - |id - v| clipped at 0, a one-hot row per position, which
    # the table then maps into the space.
    vocab, dim = table.shape
    to_ids = np.ones((vocab, 1, 1, 1), dtype=np.float32)
    minus_v = -np.arange(vocab, dtype=np.float32)
    negate = -np.eye(vocab, dtype=np.float32).reshape(vocab, vocab, 1, 1)
    ones = np.ones(vocab, dtype=np.float32)
    lookup = table.T.reshape(dim, vocab, 1, 1).astype(np.float32)
    nodes = [
        helper.make_node("Reshape", ["tokens", "grid_shape"], ["grid"]),
        helper.make_node("Conv", ["grid", "to_ids", "minus_v"], ["offsets"], kernel_shape=[1, 1]),
        helper.make_node("Abs", ["offsets"], ["distance"]),
        helper.make_node("Conv", ["distance", "negate", "ones"], ["closeness"], kernel_shape=[1, 1]),
        helper.make_node("Relu", ["closeness"], ["one_hot"]),
        helper.make_node("Conv", ["one_hot", "lookup"], ["words"], kernel_shape=[1, 1]),
        helper.make_node("ReduceMean", ["words"], ["raw"], axes=[2, 3], keepdims=0),
    ]
    inits = [
        numpy_helper.from_array(np.array([1, 1, 1, CONTEXT_LENGTH], dtype=np.int64), "grid_shape"),
        numpy_helper.from_array(to_ids, "to_ids"),
        numpy_helper.from_array(minus_v, "minus_v"),
        numpy_helper.from_array(negate, "negate"),
        numpy_helper.from_array(ones, "ones"),
        numpy_helper.from_array(lookup, "lookup"),
    ]
    inits += normalised(nodes, "raw", "n", dim)
    graph = helper.make_graph(
        nodes, "text_encoder",
        [helper.make_tensor_value_info("tokens", TensorProto.FLOAT, [1, CONTEXT_LENGTH])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, [1, dim])],
        inits)
    save(graph, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--image-size", type=int, default=32)
    parser.add_argument("--dim", type=int, default=8)
    parser.add_argument("--context-length", type=int, default=6)
    args = parser.parse_args()
    global IMAGE_SIZE, DIM, CONTEXT_LENGTH
    IMAGE_SIZE, DIM, CONTEXT_LENGTH = args.image_size, args.dim, args.context_length

    tokenizer = os.path.join(args.out, "tokenizer")
    os.makedirs(tokenizer, exist_ok=True)
    corpus = os.path.join(args.out, "corpus.txt")
    with open(corpus, "w", encoding="utf-8") as f:
        f.write("\n".join(LINES) + "\n")
    prefix = os.path.join(tokenizer, "spiece")
    subprocess.run(["spm_train", "--input=" + corpus, "--model_prefix=" + prefix, "--model_type=word",
                    "--vocab_size=40", "--hard_vocab_limit=false", "--minloglevel=2"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.remove(corpus)

    pieces = subprocess.run(["spm_export_vocab", "--model=" + prefix + ".model"], check=True,
                            capture_output=True, text=True).stdout.splitlines()
    vocab = [line.split("\t")[0] for line in pieces]
    # Id 0 (the unknown piece, also the padding) is the zero row, so padding never turns a vector.
    table = np.zeros((len(vocab), DIM), dtype=np.float32)
    colours = {"\u2581red": 0, "\u2581green": 1, "\u2581blue": 2}
    for i, piece in enumerate(vocab):
        if i == 0:
            continue
        if piece in colours:
            table[i, colours[piece]] = 1.0
        else:
            # Other words point away from every colour, each along the same neutral axis.
            table[i, 3 + i % (DIM - 3)] = 1.0

    image_encoder(os.path.join(args.out, "image_encoder.onnx"), DIM)
    image_encoder(os.path.join(args.out, "image_encoder_short.onnx"), DIM - 1)
    text_encoder(os.path.join(args.out, "text_encoder.onnx"), table)
    text_encoder(os.path.join(args.out, "text_encoder_short.onnx"), table[:, : DIM - 1])
    with open(os.path.join(args.out, "spec.json"), "w", encoding="utf-8") as f:
        json.dump({"model": MODEL, "version": VERSION, "embeddingDim": DIM, "imageSize": IMAGE_SIZE,
                   "contextLength": CONTEXT_LENGTH}, f, separators=(",", ":"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
