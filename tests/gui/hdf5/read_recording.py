#!/usr/bin/env python3
"""Prints, as JSON, what h5py sees of a recording file: the root attributes
in their stored order with their string types, and every dataset with its
type layout, shape, storage and values."""
import json
import sys

import h5py
import numpy as np


def string_attribute(obj, name):
    attr = obj.attrs.get_id(name)
    t = attr.get_type()
    entry = {"name": name, "class": int(t.get_class()), "scalar": attr.shape == ()}
    if t.get_class() == h5py.h5t.STRING:
        entry["size"] = t.get_size()
        entry["strpad"] = {h5py.h5t.STR_NULLTERM: "nullterm", h5py.h5t.STR_NULLPAD: "nullpad",
                           h5py.h5t.STR_SPACEPAD: "spacepad"}[t.get_strpad()]
        entry["cset"] = "ascii" if t.get_cset() == h5py.h5t.CSET_ASCII else "utf8"
        entry["variable"] = t.is_variable_str()
        value = obj.attrs[name]
        entry["value"] = value.decode("ascii") if isinstance(value, bytes) else str(value)
    return entry


def attributes_in_stored_order(obj):
    names = []
    # Native order is the order the attributes were written in.
    h5py.h5a.iterate(obj.id, lambda n, *rest: names.append(n.decode()), index_type=h5py.h5.INDEX_NAME,
                     order=h5py.h5.ITER_NATIVE)
    return [string_attribute(obj, n) for n in names]


def dtype_entry(dt):
    if dt.names:
        return {"itemsize": dt.itemsize, "names": list(dt.names),
                "offsets": [dt.fields[n][1] for n in dt.names],
                "formats": [dt.fields[n][0].str for n in dt.names]}
    return {"itemsize": dt.itemsize, "str": dt.str}


def values(ds):
    data = ds[()]
    if ds.dtype.names:
        return [[v.item() for v in row] for row in data]
    return np.asarray(data).tolist()


def main(path):
    out = {"root_attributes": [], "datasets": {}}
    with h5py.File(path, "r") as f:
        out["root_attributes"] = attributes_in_stored_order(f)
        for name, ds in f.items():
            plist = ds.id.get_create_plist()
            layout = {h5py.h5d.CONTIGUOUS: "contiguous", h5py.h5d.CHUNKED: "chunked",
                      h5py.h5d.COMPACT: "compact"}[plist.get_layout()]
            out["datasets"][name] = {
                "dtype": dtype_entry(ds.dtype),
                "shape": list(ds.shape),
                "maxshape": [m if m is not None else -1 for m in ds.maxshape],
                "chunks": list(ds.chunks) if ds.chunks else None,
                "filters": plist.get_nfilters(),
                "layout": layout,
                "attributes": attributes_in_stored_order(ds),
                "values": values(ds),
            }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
