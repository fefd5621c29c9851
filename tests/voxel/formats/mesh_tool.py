"""Reads a mesh file with the gmsh and meshio Python modules.

  mesh_tool.py gmsh FILE     prints "node TAG X Y Z" per node, "hexahedron TAG
                             N1 ... N8" per eight-node hexahedron, "jacobians
                             positive" or "jacobians not positive", and
                             "physical DIM TAG" per physical group
  mesh_tool.py meshio FILE   prints "point X Y Z" per point and "hexahedron
                             I1 ... I8" (0-based point indices) per hexahedron
"""
import decimal
import sys


def number(x):
    """x as the mesh writer prints it: six significant digits (%g) when they
    read back as x, else the shortest digits that do, in fixed or exponent
    form, whichever is shorter (fixed on a tie)."""
    six = "%g" % x
    if float(six) == x:
        return six
    sign, raw, exponent = decimal.Decimal(repr(x)).as_tuple()
    # |x| = 0.DIGITS * 10^point
    point = len(raw) + exponent
    digits = "".join(str(d) for d in raw).rstrip("0")
    if point <= 0:
        fixed = "0." + "0" * -point + digits
    elif point >= len(digits):
        # Among texts as short, the exact integer.
        fixed = str(int(abs(x)))
    else:
        fixed = digits[:point] + "." + digits[point:]
    power = point - 1
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    scientific = "%se%s%02d" % (mantissa, "-" if power < 0 else "+", abs(power))
    text = fixed if len(fixed) <= len(scientific) else scientific
    return ("-" if sign else "") + text


def read_gmsh(path):
    import gmsh

    gmsh.initialize()
    gmsh.option.setNumber("General.Terminal", 0)
    gmsh.open(path)
    tags, coords, _ = gmsh.model.mesh.getNodes()
    for i, tag in enumerate(tags):
        print("node %d %s" % (tag, " ".join(number(c) for c in coords[3 * i:3 * i + 3])))
    types, element_tags, element_nodes = gmsh.model.mesh.getElements(3)
    for t, etags, enodes in zip(types, element_tags, element_nodes):
        if t != 5:
            print("element type %d" % t)
            continue
        for i, tag in enumerate(etags):
            print("hexahedron %d %s" % (tag, " ".join(str(n) for n in enodes[8 * i:8 * i + 8])))
    if len(types) > 0:
        _, determinants, _ = gmsh.model.mesh.getJacobians(5, [0, 0, 0])
        positive = all(d > 0 for d in determinants)
        print("jacobians " + ("positive" if positive else "not positive"))
    for dim, tag in gmsh.model.getPhysicalGroups():
        print("physical %d %d" % (dim, tag))
    gmsh.finalize()
    return 0


def read_meshio(path):
    import meshio

    mesh = meshio.read(path)
    for p in mesh.points:
        print("point %s" % " ".join(number(c) for c in p))
    for block in mesh.cells:
        for cell in block.data:
            print("%s %s" % (block.type, " ".join(str(i) for i in cell)))
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "gmsh":
        return read_gmsh(argv[2])
    if len(argv) == 3 and argv[1] == "meshio":
        return read_meshio(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
