#!/usr/bin/env python3
"""Rewrites the PP-OCRv4 text detector and recogniser (ONNX files exported by paddle2onnx) so that
Debian 12's OpenCV 4.6 DNN module imports them and runs them at any input size. Every rewrite keeps
the values the graph computes.

Run it with the interpreter that python3-onnx is installed for (Debian's /usr/bin/python3).
usage: rewrite_text_models.py det|rec IN OUT
"""
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper


def const_map(g):
    c = {i.name: numpy_helper.to_array(i) for i in g.initializer}
    for n in g.node:
        if n.op_type == 'Constant':
            c[n.output[0]] = numpy_helper.to_array(n.attribute[0].t)
    return c


def clip_to_attrs(g, consts):
    """Clip(x, min, max) with min and max as inputs -> Clip with min/max attributes, the only form
    OpenCV 4.6 imports."""
    for n in g.node:
        if n.op_type == 'Clip' and len(n.input) == 3:
            lo, hi = float(consts[n.input[1]]), float(consts[n.input[2]])
            del n.input[1:]
            n.attribute.extend([helper.make_attribute('min', lo), helper.make_attribute('max', hi)])


def fold_deconv(g, consts):
    """ConvTranspose -> Add(bias) [-> BatchNormalization] folded into the ConvTranspose.
    OpenCV 4.6 applies these fusions to the deconvolution weights again whenever the input size
    changes, which makes every later pass at a new size return zeros."""
    users = {}
    for n in g.node:
        for i in n.input:
            users.setdefault(i, []).append(n)
    drop = set()
    for n in g.node:
        if n.op_type != 'ConvTranspose' or len(n.input) != 2:
            continue
        w = consts[n.input[1]].astype(np.float32).copy()
        b = np.zeros(w.shape[1], np.float32)
        out = n.output[0]
        nxt = users.get(out, [])
        if len(nxt) == 1 and nxt[0].op_type == 'Add' and nxt[0].input[1] in consts:
            b += consts[nxt[0].input[1]].reshape(-1).astype(np.float32)
            drop.add(nxt[0].name)
            out = nxt[0].output[0]
            nxt = users.get(out, [])
        if len(nxt) == 1 and nxt[0].op_type == 'BatchNormalization':
            bn = nxt[0]
            gamma, beta, mean, var = (consts[i].astype(np.float32) for i in bn.input[1:5])
            eps = [a.f for a in bn.attribute if a.name == 'epsilon'][0]
            s = gamma / np.sqrt(var + eps)
            w *= s.reshape(1, -1, 1, 1)
            b = (b - mean) * s + beta
            drop.add(bn.name)
            out = bn.output[0]
        g.initializer.extend([numpy_helper.from_array(w, n.name + '_w'), numpy_helper.from_array(b, n.name + '_b')])
        n.input[1] = n.name + '_w'
        n.input.append(n.name + '_b')
        n.output[0] = out
    keep = [n for n in g.node if n.name not in drop]
    del g.node[:]
    g.node.extend(keep)


def fold_conv_affine(g, consts):
    """Conv -> BatchNormalization / Mul(constant) / Add(constant), the constants scalar or one per
    output channel, folded into the Conv's weights and bias. OpenCV 4.6 would fuse them itself, but
    it redoes that fusion, a pass over all the weights, whenever the input size changes. Returns the
    number of layers folded."""
    users = {}
    for n in g.node:
        for i in n.input:
            users.setdefault(i, []).append(n)
    outputs = {o.name for o in g.output}
    drop = set()
    for n in g.node:
        if n.op_type != 'Conv' or n.input[1] not in consts:
            continue
        w = consts[n.input[1]].astype(np.float32).copy()
        channels = w.shape[0]
        b = consts[n.input[2]].astype(np.float32).copy() if len(n.input) > 2 else np.zeros(channels, np.float32)

        def per_channel(name):  # a constant that broadcasts over (N, C, H, W) as one value per channel
            v = consts.get(name)
            if v is None or not (v.size == 1 or (v.ndim >= 3 and v.size == channels and v.shape[-3] == channels)):
                return None
            return np.broadcast_to(v.astype(np.float32).reshape(-1), (channels,))

        out = n.output[0]
        folded = False
        while out not in outputs and len(users.get(out, [])) == 1:
            nxt = users[out][0]
            if nxt.op_type == 'BatchNormalization':
                gamma, beta, mean, var = (consts[i].astype(np.float32) for i in nxt.input[1:5])
                eps = [a.f for a in nxt.attribute if a.name == 'epsilon'][0]
                s = gamma / np.sqrt(var + eps)
                w *= s.reshape(-1, 1, 1, 1)
                b = (b - mean) * s + beta
            elif nxt.op_type in ('Mul', 'Add') and len(nxt.input) == 2:
                other = nxt.input[1] if nxt.input[0] == out else nxt.input[0]
                v = per_channel(other)
                if v is None:
                    break
                if nxt.op_type == 'Mul':
                    w *= v.reshape(-1, 1, 1, 1)
                    b = b * v
                else:
                    b = b + v
            else:
                break
            drop.add(nxt.name)
            out = nxt.output[0]
            folded = True
        if not folded:
            continue
        g.initializer.extend([numpy_helper.from_array(w, n.name + '_w'), numpy_helper.from_array(b, n.name + '_b')])
        n.input[1] = n.name + '_w'
        if len(n.input) > 2:
            n.input[2] = n.name + '_b'
        else:
            n.input.append(n.name + '_b')
        n.output[0] = out
    keep = [n for n in g.node if n.name not in drop]
    del g.node[:]
    g.node.extend(keep)
    drop_dead(g)
    drop_unused_initializers(g)
    return len(drop)


def depthwise_layers(g, consts):
    """Depthwise 5x5 Conv padded by 2 all round, reading every column and every or every second row
    -> DepthwiseConvolution (platform/textlines/DepthwiseConvolutionLayer), a layer that the programs
    register with OpenCV: OpenCV 4.6 has a fast path for 3x3 depthwise convolutions only and runs 5x5
    ones about thirty times slower; as four 3x3 ones with uneven padding, each 5x5 one would have its
    map padded four times, which costs more than the convolutions. Returns the number replaced."""
    out = []
    replaced = 0
    for n in g.node:
        attrs = {a.name: helper.get_attribute_value(a) for a in n.attribute}
        w = consts.get(n.input[1]) if n.op_type == 'Conv' else None
        strides = list(attrs.get('strides', [1, 1]))
        if (w is None or w.ndim != 4 or w.shape[1] != 1 or w.shape[2:] != (5, 5) or attrs.get('group') != w.shape[0]
                or list(attrs.get('pads', [])) != [2, 2, 2, 2] or list(attrs.get('dilations', [1, 1])) != [1, 1]
                or strides[0] not in (1, 2) or strides[1] != 1):
            out.append(n)
            continue
        inputs = list(n.input)
        if len(inputs) < 3:
            inputs.append(n.name + '_bias')
            g.initializer.append(numpy_helper.from_array(np.zeros(w.shape[0], np.float32), inputs[2]))
        out.append(helper.make_node('DepthwiseConvolution', inputs, list(n.output), name=n.name,
                                    row_stride=int(strides[0])))
        replaced += 1
    del g.node[:]
    g.node.extend(out)
    return replaced


def matmul_add_to_gemm(g, consts):
    """MatMul(x, W) -> Add(b) on a (1, T, K) sequence, W and b constants -> Reshape to (T, K), Gemm
    with the bias, Reshape back to (1, T, N). OpenCV 4.6 adds a bias on axis 1 of a sequence, so
    that the Add would need a transpose on either side; its Gemm adds it in the product. Returns
    the number of pairs replaced."""
    users = {}
    for n in g.node:
        for i in n.input:
            users.setdefault(i, []).append(n)
    out, drop, replaced = [], set(), 0
    for n in g.node:
        if n.name in drop:
            continue
        w = consts.get(n.input[1]) if n.op_type == 'MatMul' else None
        nxt = users.get(n.output[0], [])
        if w is None or w.ndim != 2 or len(nxt) != 1 or nxt[0].op_type != 'Add':
            out.append(n)
            continue
        add = nxt[0]
        other = add.input[1] if add.input[0] == n.output[0] else add.input[0]
        b = consts.get(other)
        if b is None or b.ndim != 1 or b.size != w.shape[1]:
            out.append(n)
            continue
        k, m = w.shape
        # OpenCV 4.6 imports a Gemm's constant weights as (N, K) only.
        g.initializer.extend([numpy_helper.from_array(np.array([-1, k], np.int64), n.name + '/rows'),
                              numpy_helper.from_array(np.array([1, -1, m], np.int64), n.name + '/sequence'),
                              numpy_helper.from_array(np.ascontiguousarray(w.T.astype(np.float32)), n.name + '/w')])
        out += [helper.make_node('Reshape', [n.input[0], n.name + '/rows'], [n.name + '/2d'], name=n.name + '/2d'),
                helper.make_node('Gemm', [n.name + '/2d', n.name + '/w', other], [n.name + '/gemm'], transB=1,
                                 name=n.name + '/gemm'),
                helper.make_node('Reshape', [n.name + '/gemm', n.name + '/sequence'], [add.output[0]],
                                 name=n.name + '/3d')]
        drop.add(add.name)
        replaced += 1
    del g.node[:]
    g.node.extend(out)
    drop_dead(g)
    drop_unused_initializers(g)
    return replaced


def fold_norm_affine_into_gemm(g, consts):
    """Per-channel Mul then Add on a (1, T, C) sequence (a layer norm's scale and shift) whose only
    user is a Reshape to (T, C) and a Gemm (the attention's or the MLP's first projection) -> folded
    into the Gemm's weights and bias: (x * s + t) W^T + c = x (W diag(s))^T + (W t + c). OpenCV 4.6
    runs such a per-channel step on the sequence only between two transposes. Returns the number of
    pairs folded."""
    users = {}
    for n in g.node:
        for i in n.input:
            users.setdefault(i, []).append(n)

    def only_user(name, op_type):
        u = users.get(name, [])
        return u[0] if len(u) == 1 and u[0].op_type == op_type else None

    def channel_constant(n):
        v = consts.get(n.input[1])
        return v.astype(np.float32) if v is not None and v.ndim == 1 and v.size > 1 else None

    drop, folded = set(), 0
    for mul in g.node:
        if mul.op_type != 'Mul' or channel_constant(mul) is None:
            continue
        add = only_user(mul.output[0], 'Add')
        reshape = add and only_user(add.output[0], 'Reshape')
        gemm = reshape and only_user(reshape.output[0], 'Gemm')
        if gemm is None or channel_constant(add) is None or len(gemm.input) != 3:
            continue
        attrs = {a.name: helper.get_attribute_value(a) for a in gemm.attribute}
        w, c = consts.get(gemm.input[1]), consts.get(gemm.input[2])
        if attrs.get('transB') != 1 or attrs.get('alpha', 1.0) != 1.0 or attrs.get('beta', 1.0) != 1.0 or w is None:
            continue
        scale, shift = channel_constant(mul), channel_constant(add)
        w = w.astype(np.float32)
        g.initializer.extend([numpy_helper.from_array(np.ascontiguousarray(w * scale[None, :]), gemm.name + '/w_folded'),
                              numpy_helper.from_array((c + w @ shift).astype(np.float32), gemm.name + '/b_folded')])
        gemm.input[1], gemm.input[2] = gemm.name + '/w_folded', gemm.name + '/b_folded'
        reshape.input[0] = mul.input[0]
        drop.update({mul.name, add.name})
        folded += 1
    keep = [n for n in g.node if n.name not in drop]
    del g.node[:]
    g.node.extend(keep)
    drop_unused_initializers(g)
    return folded


def class_scores_by_convolution(g, consts):
    """The classifier at the end, Reshape (1, C, 1, T) -> (1, C, T), Transpose to (1, T, C), Reshape to
    (T, C), Gemm to (T, classes) and Reshape to (1, T, classes) -> one 1x1 Conv giving (1, classes,
    1, T): OpenCV 4.6 runs its Gemm far slower than its convolutions, and the transposes copy the
    sequence. The programs read the scores class by class."""
    prod = {o: n for n in g.node for o in n.output}
    out_name = g.output[0].name
    last = prod[out_name]
    gemm = prod.get(last.input[0]) if last.op_type == 'Reshape' else None
    flat = gemm and prod.get(gemm.input[0])
    transpose = flat and prod.get(flat.input[0])
    squeeze = transpose and prod.get(transpose.input[0])
    assert gemm is not None and gemm.op_type == 'Gemm' and flat.op_type == 'Reshape'
    assert transpose.op_type == 'Transpose' and squeeze.op_type == 'Reshape'
    w, b = consts[gemm.input[1]].astype(np.float32), consts[gemm.input[2]].astype(np.float32)
    g.initializer.extend([numpy_helper.from_array(np.ascontiguousarray(w[:, :, None, None]), 'class_scores_w'),
                          numpy_helper.from_array(b, 'class_scores_b')])
    chain = {id(last), id(gemm), id(flat), id(transpose), id(squeeze)}
    keep = [n for n in g.node if id(n) not in chain]
    keep.append(helper.make_node('Conv', [squeeze.input[0], 'class_scores_w', 'class_scores_b'], [out_name],
                                 name='class_scores', kernel_shape=[1, 1]))
    del g.node[:]
    g.node.extend(keep)
    g.output[0].type.tensor_type.shape.Clear()
    drop_unused_initializers(g)


def fuse_activations(g, consts):
    """The activations that the export spelt out in elementwise steps -> one node each:
    x * Clip(x + 3, 0, 6) / 6, with the scalar Mul and Add that may follow it (the learnable affine
    step of PP-LCNetV3) -> ScaledHardSwish(x, scale, bias), a layer that the programs register with
    OpenCV (platform/textlines/ScaledHardSwishLayer); x * Sigmoid(x * 1) -> OpenCV's Swish(x).
    OpenCV 4.6 runs each step as a pass of its own over the whole map, some on one thread; the one
    node it runs inside the convolution before it, on the convolution's threads.
    Returns the number of activations fused."""
    users = {}
    for n in g.node:
        for i in n.input:
            users.setdefault(i, []).append(n)
    prod = {o: n for n in g.node for o in n.output}
    outputs = {o.name for o in g.output}

    def only_user(name, op_type):
        u = users.get(name, [])
        return u[0] if len(u) == 1 and u[0].op_type == op_type and name not in outputs else None

    def scalar(n, x):  # the scalar constant that n combines x with, or None
        other = n.input[1] if n.input[0] == x else n.input[0]
        v = consts.get(other)
        return float(v.reshape(-1)[0]) if x in n.input and v is not None and v.size == 1 else None

    def constant(n, x, value):  # n combines x with the scalar constant `value`
        return scalar(n, x) == value

    replace, drop = {}, set()
    for n in g.node:
        if n.op_type == 'Clip':
            attrs = {a.name: helper.get_attribute_value(a) for a in n.attribute}
            add = prod.get(n.input[0])
            if attrs.get('min') != 0.0 or attrs.get('max') != 6.0 or add is None or add.op_type != 'Add':
                continue
            x = next((i for i in add.input if i not in consts), None)
            mul = only_user(n.output[0], 'Mul')
            if x is None or not constant(add, x, 3.0) or only_user(add.output[0], 'Clip') is not n or mul is None:
                continue
            if sorted(mul.input) != sorted([x, n.output[0]]):
                continue
            last = only_user(mul.output[0], 'Div')
            if last is None or not constant(last, mul.output[0], 6.0):
                continue
            drop.update({id(add), id(n), id(mul)})
            scale, bias = 1.0, 0.0
            affine = only_user(last.output[0], 'Mul')
            if affine is not None and scalar(affine, last.output[0]) is not None:
                drop.add(id(last))
                scale, last = scalar(affine, last.output[0]), affine
                affine = only_user(last.output[0], 'Add')
                if affine is not None and scalar(affine, last.output[0]) is not None:
                    drop.add(id(last))
                    bias, last = scalar(affine, last.output[0]), affine
            replace[id(last)] = helper.make_node('ScaledHardSwish', [x], [last.output[0]], scale=scale, bias=bias,
                                                 name=last.output[0] + '/hardswish')
        elif n.op_type == 'Sigmoid':
            scale = prod.get(n.input[0])
            if scale is None or scale.op_type != 'Mul':
                continue
            x = next((i for i in scale.input if i not in consts), None)
            mul = only_user(n.output[0], 'Mul')
            if (x is None or not constant(scale, x, 1.0) or only_user(scale.output[0], 'Sigmoid') is not n
                    or mul is None or sorted(mul.input) != sorted([x, n.output[0]])):
                continue
            replace[id(mul)] = helper.make_node('Swish', [x], [mul.output[0]], name=mul.output[0] + '/swish')
            drop.update({id(scale), id(n)})
    out = [replace.get(id(n), n) for n in g.node if id(n) not in drop]
    del g.node[:]
    g.node.extend(out)
    drop_dead(g)
    drop_unused_initializers(g)
    return len(replace)


def output_class_scores(g):
    """The recogniser's output Softmax dropped, so that it gives each step's class scores: the
    decoding needs the probability of a step's best class only where that class is a character, and
    OpenCV 4.6 computes the Softmax over all 6625 classes of every step one value at a time."""
    last = [n for n in g.node if g.output[0].name in n.output][0]
    assert last.op_type == 'Softmax', last.op_type
    g.output[0].name = last.input[0]
    g.node.remove(last)


def give_input_dimensions(g, dims):
    """Concrete dimensions for the graph's input, which the export left dynamic: OpenCV 4.6 decides
    some layers' kinds from the shapes it infers at import. The network still runs at other sizes."""
    for d, v in zip(g.input[0].type.tensor_type.shape.dim, dims):
        d.Clear()
        d.dim_value = v


def drop_unused_initializers(g):
    used = {i for n in g.node for i in n.input}
    live = [i for i in g.initializer if i.name in used]
    del g.initializer[:]
    g.initializer.extend(live)


def drop_dead(g):
    live = {o.name for o in g.output}
    keep = []
    for n in reversed(list(g.node)):
        if any(o in live for o in n.output):
            keep.append(n)
            live.update(n.input)
    del g.node[:]
    g.node.extend(reversed(keep))


def rec_rewrite(m):
    g = m.graph
    consts = const_map(g)
    clip_to_attrs(g, consts)
    fold_conv_affine(g, consts)
    depthwise_layers(g, const_map(g))
    prod = {o: n for n in g.node for o in n.output}

    def through_cast(name):
        n = prod.get(name)
        while n is not None and n.op_type == 'Cast':
            name = n.input[0]
            n = prod.get(name)
        return name, n

    # 1. Reshape targets computed from Shape() at run time -> constants. Batch is 1; the one
    #    width-dependent entry (the sequence length) becomes -1. OpenCV 4.6 cannot import Shape on
    #    dynamic inputs and resolves the "0" entries of a Reshape target at import time.
    for n in g.node:
        if n.op_type != 'Reshape' or n.input[1] in consts:
            continue
        cat = prod[n.input[1]]
        assert cat.op_type == 'Concat', cat.op_type
        tgt = []
        for i in cat.input:
            name, src = through_cast(i)
            if name in consts:
                tgt += [int(v) for v in np.atleast_1d(consts[name])]
            else:
                assert src.op_type == 'Slice' and through_cast(src.input[0])[1].op_type == 'Shape'
                s = [a.ints for a in src.attribute if a.name == 'starts'][0][0]
                e = [a.ints for a in src.attribute if a.name == 'ends'][0][0]
                tgt += [None] * (e - s)
        tgt = [1 if k == 0 and (v is None or v == 0) else v for k, v in enumerate(tgt)]  # batch
        rest = [k for k, v in enumerate(tgt) if v is None or v == 0]
        if -1 not in tgt and rest:
            tgt[rest[-1]] = -1  # the sequence axis
            rest = rest[:-1]
        for k in rest:  # the remaining copied dimensions are channel counts fixed by the weights
            tgt[k] = 0
        name = n.name + '_shape'
        g.initializer.append(numpy_helper.from_array(np.array(tgt, np.int64), name))
        n.input[1] = name
    # 2. Squeeze -> Reshape (OpenCV 4.6 bakes the import-time shape into Squeeze)
    for n in g.node:
        if n.op_type != 'Squeeze':
            continue
        axes = list([a.ints for a in n.attribute if a.name == 'axes'][0])
        if axes == [0]:
            tgt = [1, 8, -1, 15]  # q/k/v slice of (3, 1, heads=8, T, 15) -> (1, 8, T, 15)
        elif axes == [2]:
            tgt = [1, 0, -1]  # (1, C, 1, T) -> (1, C, T)
        else:
            raise SystemExit(f'unexpected Squeeze axes {axes}')
        n.op_type = 'Reshape'
        del n.attribute[:]
        g.initializer.append(numpy_helper.from_array(np.array(tgt, np.int64), n.name + '_shape'))
        n.input.append(n.name + '_shape')
    drop_dead(g)
    # 3. Layer-norm statistics: ReduceMean over the last axis -> MatMul with a CxC matrix of 1/C
    #    (OpenCV 4.6's ReduceMean bakes the import-time shape)
    c = 120
    g.initializer.append(numpy_helper.from_array(np.full((c, c), 1.0 / c, np.float32), 'mean_over_channels'))
    for n in g.node:
        if n.op_type == 'ReduceMean':
            assert [list(a.ints) for a in n.attribute if a.name == 'axes'][0] == [-1]
            n.op_type = 'MatMul'
            del n.attribute[:]
            n.input.append('mean_over_channels')
    matmul_add_to_gemm(g, const_map(g))
    fold_norm_affine_into_gemm(g, const_map(g))
    # 4. Per-channel Mul/Add on (1, T, C) tensors: OpenCV 4.6 applies them on axis 1, so they are
    #    wrapped in Transpose(0, 2, 1) to put the channels there. The graph input gets concrete
    #    dimensions (1, 3, 48, 320) for the import-time shape inference; any width runs later.
    give_input_dimensions(g, [1, 3, 48, 320])
    consts = const_map(g)
    inf = onnx.shape_inference.infer_shapes(m).graph
    seq = {vi.name for vi in inf.value_info if len(vi.type.tensor_type.shape.dim) == 3}
    #    A Mul whose only user is such an Add shares its pair of transposes.
    def per_channel(n):
        return (n.op_type in ('Mul', 'Add') and n.input[0] in seq and n.input[1] in consts
                and consts[n.input[1]].ndim == 1 and consts[n.input[1]].size > 1)

    users = {}
    for n in g.node:
        for i in n.input:
            users.setdefault(i, []).append(n)
    out, wrapped = [], set()
    for n in g.node:
        if id(n) in wrapped:
            continue
        if not per_channel(n):
            out.append(n)
            continue
        steps = [n]
        nxt = users.get(n.output[0], [])
        if n.op_type == 'Mul' and len(nxt) == 1 and nxt[0].op_type == 'Add' and per_channel(nxt[0]):
            steps.append(nxt[0])
            wrapped.add(id(nxt[0]))
        first, last = steps[0], steps[-1]
        t_in, t_out = first.input[0] + '/T/' + first.name, last.output[0] + '/T/' + last.name
        out.append(helper.make_node('Transpose', [first.input[0]], [t_in], perm=[0, 2, 1], name=first.name + '/pre'))
        real_out = last.output[0]
        first.input[0] = t_in
        last.output[0] = t_out
        if last is not first:
            last.input[0] = first.output[0] + '/T'
            first.output[0] = last.input[0]
        out += steps
        out.append(helper.make_node('Transpose', [t_out], [real_out], perm=[0, 2, 1], name=last.name + '/post'))
    del g.node[:]
    g.node.extend(out)
    fuse_activations(g, const_map(g))
    output_class_scores(g)
    class_scores_by_convolution(g, const_map(g))


def det_rewrite(m):
    g = m.graph
    consts = const_map(g)
    clip_to_attrs(g, consts)
    fold_deconv(g, consts)
    fold_conv_affine(g, consts)
    depthwise_layers(g, const_map(g))
    fuse_activations(g, const_map(g))
    # Concrete input dimensions: OpenCV 4.6 imports the squeeze-and-excitation blocks' Mul(x, (1, C, 1, 1))
    # as its per-channel Scale layer only when it knows the shapes at import time, and as a broadcasting
    # Eltwise, three times slower, when it does not. Any size runs later.
    give_input_dimensions(g, [1, 3, 544, 960])


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ('det', 'rec'):
        raise SystemExit('usage: rewrite_text_models.py det|rec IN OUT')
    kind, src, dst = sys.argv[1:4]
    m = onnx.load(src)
    (det_rewrite if kind == 'det' else rec_rewrite)(m)
    onnx.save(m, dst)


if __name__ == '__main__':
    main()
