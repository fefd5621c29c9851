// Reads a schematic with prismarine-nbt and prints its dimensions and arrays.
//
//   node nbt_tool.js NPM_PREFIX FILE
//
// prints "type T", "Width W", "Length L", "Height H", "Materials M",
// "Blocks b0 b1 ...", "Data d0 d1 ..." and the names of the other tags.
"use strict";

const path = require("path");
const fs = require("fs");

async function main(argv) {
  if (argv.length !== 4) {
    console.log("usage: node nbt_tool.js NPM_PREFIX FILE");
    return 2;
  }
  const nbt = require(path.join(argv[2], "node_modules", "prismarine-nbt"));
  const { parsed, type } = await nbt.parse(fs.readFileSync(argv[3]));
  console.log("type " + type);
  console.log("name " + parsed.name);
  const v = parsed.value;
  for (const key of ["Width", "Length", "Height", "Materials"]) console.log(key + " " + v[key].value);
  for (const key of ["Blocks", "Data"]) console.log([key].concat(v[key].value).join(" "));
  for (const key of ["Entities", "TileEntities"])
    console.log(key + " " + v[key].type + " " + v[key].value.type + " " + v[key].value.value.length);
  console.log("tags " + Object.keys(v).join(" "));
  return 0;
}

main(process.argv).then(
  (status) => process.exit(status),
  (error) => {
    console.log("error " + error.message);
    process.exit(1);
  }
);
