'use strict';
// npm's install step: nothing to build where a prebuilt addon fits this
// platform (linux-x64, win32-x64); elsewhere, or with
// TARSEL_BUILD_FROM_SOURCE=1 (or npm's --build-from-source), cmake-js builds
// the addon into build/Release against an installed tarsel.
const { spawnSync } = require('child_process');
const { prebuildPath, fitsThisLibc } = require('./prebuild');

const fromSource = /^(1|true)$/i.test(process.env.TARSEL_BUILD_FROM_SOURCE || '') ||
  /^(1|true)$/i.test(process.env.npm_config_build_from_source || '');
const prebuild = prebuildPath() !== null && fitsThisLibc();
if (prebuild && !fromSource) {
  console.log(`tarsel: using the prebuilt addon for ${process.platform}-${process.arch}; nothing to build`);
  process.exit(0);
}
console.log(fromSource ? 'tarsel: building the addon from source, as asked'
  : `tarsel: no prebuilt addon for ${process.platform}-${process.arch}; building it with cmake-js`);
const result = spawnSync(process.execPath, [require.resolve('cmake-js/bin/cmake-js'), 'compile'],
  { stdio: 'inherit', cwd: __dirname });
if (result.error) throw result.error;
process.exit(result.status === null ? 1 : result.status);
