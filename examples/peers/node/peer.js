// SPDX-License-Identifier: Apache-2.0
// The command line of the Node.js counterpart (run: see ./run), over the module of index.js: it
// reads the key file and standard input, as kwrsa reads them, and writes standard output.
'use strict';
const fs = require('fs');
const {PrivateKey, PublicKey, PeerError} = require('./index.js');

const Failure = PeerError;

// The most read of the key file and of standard input, as kwrsa reads: no key or text comes near
// it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
const LIMIT = 1024 * 1024;
const TOO_LARGE =
    'it holds more than 1 MiB, which no key or text comes near (this side reads no further)';
const USAGE = 'usage: run encode|decode --key KEY.pem [--no-padding]';

// A system error's cause in the words the other counterparts use.
function cause(e) {
  const words = {ENOENT: 'no such file', EISDIR: 'it is a folder', EACCES: 'permission denied',
                 EBADF: 'it is not open'};
  return words[e.code] || e.message;
}

// What the descriptor fd holds, up to LIMIT bytes; null past them, once LIMIT + 1 are read.
function readBounded(fd) {
  const bytes = Buffer.alloc(LIMIT + 1);
  let size = 0;
  for (let n; size <= LIMIT && (n = fs.readSync(fd, bytes, size, LIMIT + 1 - size, null)) > 0;)
    size += n;
  return size > LIMIT ? null : bytes.subarray(0, size);
}

function readStdin() {
  let input;
  try {
    input = readBounded(0);
  } catch (e) {
    throw new Failure(`cannot read standard input: ${cause(e)}`);
  }
  if (input === null) throw new Failure(`cannot read standard input: ${TOO_LARGE}`);
  return input;
}

function writeStdout(bytes) {
  try {
    for (let at = 0; at < bytes.length;) at += fs.writeSync(1, bytes, at);
  } catch (e) {
    throw new Failure(`cannot write standard output: ${cause(e)}`);
  }
}

// The key file's text, as kwrsa reads it.
function readKeyFile(path) {
  let pem, fd;
  try {
    fd = fs.openSync(path, 'r');
    pem = readBounded(fd);
  } catch (e) {
    throw new Failure(`cannot read the key file ${path}: ${cause(e)}`);
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
  if (pem === null) throw new Failure(`cannot read the key file ${path}: ${TOO_LARGE}`);
  return pem;
}

function encode(path, raw) {
  const key = new PrivateKey(readKeyFile(path), path);
  writeStdout(Buffer.from(key.encode(readStdin(), {padding: !raw}) + '\n', 'latin1'));
}

function decode(path, raw) {
  const key = new PublicKey(readKeyFile(path), path);
  writeStdout(key.decode(readStdin(), {padding: !raw}));
}

// The command, then its options in any order, --key=FILE for --key FILE, as kwrsa takes them.
function main(args) {
  const usage = (problem) => new Failure(`${problem} (${USAGE})`);
  if (!['encode', 'decode'].includes(args[0]))
    throw usage(args.length ? `unknown command ${args[0]}` : 'no command given');
  let path = null, raw = false;
  for (let i = 1; i < args.length; ++i) {
    const arg = args[i];
    if (arg === '--key' || arg.startsWith('--key=')) {
      if (path !== null) throw usage('--key is given more than once');
      path = arg === '--key' ? (args[++i] ?? '') : arg.slice('--key='.length);
      if (!path) throw usage('--key needs a file');
    } else if (arg === '--no-padding') {
      raw = true;
    } else if (arg.startsWith('-')) {
      throw usage(`unknown option ${arg}`);
    } else {
      throw usage(`unexpected argument ${arg}: the input comes on standard input`);
    }
  }
  if (path === null) throw usage('--key is required');
  (args[0] === 'encode' ? encode : decode)(path, raw);
}

try {
  main(process.argv.slice(2));
} catch (e) {  // a Failure, or the platform's own error: told, never as a stack trace
  process.stderr.write(`node peer: ${e.message}\n`);
  process.exitCode = e instanceof PeerError && e.notOffered ? 2 : 1;
}

