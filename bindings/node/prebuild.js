'use strict';
// Where the addon prebuilt for this platform lies in the package, if one fits:
// prebuilds/<platform>-<arch>/tarsel.node (the layout of prebuildify and
// node-gyp-build), with the libraries it loads beside it. Linux's is built
// against glibc, so it fits no musl system.
const fs = require('fs');
const path = require('path');

function fittingPrebuild(platform = process.platform, arch = process.arch) {
  if (platform === 'linux') {
    const report = typeof process.report?.getReport === 'function' ? process.report.getReport() : null;
    if (report && !report.header?.glibcVersionRuntime) return null;
  }
  const file = path.join(__dirname, 'prebuilds', `${platform}-${arch}`, 'tarsel.node');
  return fs.existsSync(file) ? file : null;
}

module.exports = { fittingPrebuild };
