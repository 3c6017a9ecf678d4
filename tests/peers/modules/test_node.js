// SPDX-License-Identifier: Apache-2.0
// The Node.js counterpart as a server requires it, after npm has installed its packed tarball:
//   node test_node.js VERSION PRIVATE.pem PUBLIC.pem TEXTS
// TEXTS holds lines "TEXT BASE64", each the library's padded text of TEXT under the key. Run in
// the folder that npm installed it into. (A key object belongs to its thread, as every
// JavaScript object does: there is no test of several threads on one.)
'use strict';
const fs = require('fs');
const path = require('path');
const {PrivateKey, PublicKey, PeerError} = require('kwrsadll-peer');

const [version, privatePath, publicPath, textsPath] = process.argv.slice(2);
let passed = 0, failed = 0;
function check(what, ok) {
  console.log((ok ? 'ok: ' : 'FAILED: ') + what);
  ok ? ++passed : ++failed;
}
function throws(words, call) {
  try {
    call();
  } catch (e) {
    return e instanceof PeerError && e.message.includes(words) && !e.message.includes('\n');
  }
  return false;
}

const installed = require.resolve('kwrsadll-peer');
check('the installed package is required, from node_modules',
      installed.includes(`${path.sep}node_modules${path.sep}kwrsadll-peer${path.sep}`));
const manifest = JSON.parse(fs.readFileSync(path.join(path.dirname(installed), 'package.json')));
check(`its version is the project's, ${version}`, manifest.version === version);
const pairs = fs.readFileSync(textsPath, 'latin1').trim().split('\n').map((l) => l.split(' '));
const privateKey = new PrivateKey(fs.readFileSync(privatePath));
const publicKey = new PublicKey(fs.readFileSync(publicPath, 'latin1'));
check('the key read once decodes each of the library\'s texts',
      pairs.every(([text, b64]) => publicKey.decode(b64).toString('latin1') === text));
check('the key read once encodes each text as the library does, byte for byte',
      pairs.every(([text, b64]) => privateKey.encode(Buffer.from(text)) === b64));
check('the raw form both ways',
      pairs.every(([text]) => publicKey.decode(privateKey.encode(Buffer.from('0' + text),
                                                                  {padding: false}),
                                               {padding: false}).toString() === '0' + text));
check('a private key to decode is a PeerError that says so',
      throws('holds a private key, where decoding needs the public key',
             () => new PublicKey(fs.readFileSync(privatePath))));
check('Base64 in two lines is a PeerError that says to join them',
      throws('join its lines into one',
             () => publicKey.decode(pairs[0][1].slice(0, 8) + '\n' + pairs[0][1].slice(8))));
console.log(`node module: ${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
