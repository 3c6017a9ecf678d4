// SPDX-License-Identifier: Apache-2.0
// Node.js crypto as KWRSADll's other side (run: see ./run).
//   encode: crypto.privateEncrypt with RSA_PKCS1_PADDING, which makes the PKCS #1 v1.5 block type
//           1 over the text itself (no digest, no DigestInfo); raw: RSA_NO_PADDING over the text
//           and zero bytes as one k-byte block.
//   decode: crypto.publicDecrypt with the same padding.
// createPrivateKey and createPublicKey read both forms of each side.
'use strict';
const crypto = require('crypto');
const fs = require('fs');

function fail(message) {
  process.stderr.write(`node peer: ${message}\n`);
  process.exit(1);
}

const args = process.argv.slice(2);
if (args.length < 3 || args[1] !== '--key' || !['encode', 'decode'].includes(args[0]))
  fail('usage: run encode|decode --key KEY.pem [--no-padding]');
if (args.length > 4 || (args.length === 4 && args[3] !== '--no-padding'))
  fail(`unknown option ${args[3]}`);
const raw = args.length === 4;
const padding = raw ? crypto.constants.RSA_NO_PADDING : crypto.constants.RSA_PKCS1_PADDING;

let input, pem;
try {
  pem = fs.readFileSync(args[2]);
  input = fs.readFileSync(0);
} catch (e) {
  fail(e.message);
}

try {
  if (args[0] === 'encode') {
    const key = crypto.createPrivateKey(pem);
    if (key.asymmetricKeyType !== 'rsa') fail(`${args[2]} holds no RSA private key`);
    const k = Math.ceil(key.asymmetricKeyDetails.modulusLength / 8);
    if (input.length > (raw ? k : k - 11)) fail(`the text is ${input.length} bytes, too long for this key`);
    const block = raw ? Buffer.concat([input, Buffer.alloc(k - input.length)]) : input;
    process.stdout.write(crypto.privateEncrypt({key, padding}, block).toString('base64') + '\n');
  } else {
    const key = crypto.createPublicKey(pem);
    if (key.asymmetricKeyType !== 'rsa') fail(`${args[2]} holds no RSA public key`);
    const k = Math.ceil(key.asymmetricKeyDetails.modulusLength / 8);
    const text = input.toString('latin1').trim();
    if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text)) fail('the input is not Base64');
    const block = Buffer.from(text, 'base64');
    if (block.length < 1 || block.length > k) fail(`the input decodes to ${block.length} bytes; this key's blocks are ${k}`);
    // A shorter block is the same number with zero bytes before it, as KWRSADll takes it.
    let out = crypto.publicDecrypt({key, padding}, Buffer.concat([Buffer.alloc(k - block.length), block]));
    if (raw) {  // without the zero bytes that the encoder put after the text
      let end = out.length;
      while (end > 0 && out[end - 1] === 0) --end;
      out = out.subarray(0, end);
    }
    process.stdout.write(out);
  }
} catch (e) {
  fail(e.message);
}
