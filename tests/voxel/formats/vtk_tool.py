"""Reads and writes legacy structured-points files with VTK's own classes.

  vtk_tool.py read FILE          prints "dimensions X Y Z", "type NAME" and
                                 "scalars v0 v1 ..." (file order)
  vtk_tool.py convert IN OUT    reads IN and writes OUT as above, every
                                 scalar that is not 0 as 1
  vtk_tool.py write FILE X Y Z v0 v1 ...
                                 writes an ASCII file with a short scalar array
                                 (an unsigned-char array would be written as
                                 colour scalars without a lookup table line)
"""
import sys

import vtk


def load(path):
    reader = vtk.vtkStructuredPointsReader()
    reader.SetFileName(path)
    reader.Update()
    if not reader.IsFileStructuredPoints():
        print("not structured points")
        return None, None
    data = reader.GetOutput()
    scalars = data.GetPointData().GetScalars()
    if scalars is None:
        print("no scalars")
        return None, None
    return data, scalars


def read(path):
    data, scalars = load(path)
    if data is None:
        return 1
    print("dimensions %d %d %d" % data.GetDimensions())
    print("type " + scalars.GetDataTypeAsString())
    values = [int(scalars.GetTuple1(i)) for i in range(scalars.GetNumberOfTuples())]
    print("scalars " + " ".join(str(v) for v in values))
    return 0


def write(path, dims, values):
    points = vtk.vtkStructuredPoints()
    points.SetDimensions(*dims)
    array = vtk.vtkShortArray()
    array.SetName("voxel_data")
    for v in values:
        array.InsertNextValue(v)
    points.GetPointData().SetScalars(array)
    writer = vtk.vtkStructuredPointsWriter()
    writer.SetFileName(path)
    writer.SetInputData(points)
    writer.SetFileTypeToASCII()
    return 0 if writer.Write() == 1 else 1


def convert(source, target):
    data, scalars = load(source)
    if data is None:
        return 1
    values = [0 if scalars.GetTuple1(i) == 0 else 1 for i in range(scalars.GetNumberOfTuples())]
    return write(target, data.GetDimensions(), values)


def main(argv):
    if len(argv) >= 3 and argv[1] == "read":
        return read(argv[2])
    if len(argv) >= 4 and argv[1] == "convert":
        return convert(argv[2], argv[3])
    if len(argv) >= 6 and argv[1] == "write":
        dims = [int(a) for a in argv[3:6]]
        return write(argv[2], dims, [int(a) for a in argv[6:]])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
