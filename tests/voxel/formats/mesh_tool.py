"""Reads a mesh file with the gmsh and meshio Python modules.

  mesh_tool.py gmsh FILE     prints "node TAG X Y Z" per node, "hexahedron TAG
                             N1 ... N8" per eight-node hexahedron, "jacobians
                             positive" or "jacobians not positive", and
                             "physical DIM TAG" per physical group
  mesh_tool.py meshio FILE   prints "point X Y Z" per point and "hexahedron
                             I1 ... I8" (0-based point indices) per hexahedron
"""
import sys


def number(x):
    return "%g" % x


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
