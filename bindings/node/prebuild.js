'use strict';
// Where the addon prebuilt for this platform lies in the package, if there is
// one: prebuilds/<platform>-<arch>/tarsel.node (the layout of prebuildify and
// node-gyp-build), with the libraries it loads beside it.
const fs = require('fs');
const path = require('path');

function prebuildPath() {
  const file = path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, 'tarsel.node');
  return fs.existsSync(file) ? file : null;
}

// Linux's prebuild is built against glibc, so it fits no musl system. Asked
// at install time only: the report takes a moment to make.
function fitsThisLibc() {
  if (process.platform !== 'linux' || typeof process.report?.getReport !== 'function') return true;
  return Boolean(process.report.getReport().header?.glibcVersionRuntime);
}

module.exports = { prebuildPath, fitsThisLibc };
