// SPDX-License-Identifier: Apache-2.0
// KWRSADll's other side in Node.js, with its crypto module: a key read once from its PEM text,
// then texts made and read on it as KWRSADll makes and reads them.
//
//   const {PrivateKey, PublicKey, PeerError} = require('kwrsadll-peer');
//   const key = new PrivateKey(pemText);        // a string or a Buffer; throws PeerError
//   const text = key.encode(Buffer.from('hello'));  // the Base64 text, as KWRSADll's
//   new PublicKey(publicPemText).decode(text);  // Buffer 'hello'; {padding: false} for raw
//
// Every failure throws PeerError, with one line that names its cause (notOffered is true where
// the platform cannot do what KWRSADll does; Node.js's crypto does all of it). A key object
// belongs to the thread (the main one, or a worker's) that made it, as every JavaScript object
// does: each worker makes its own from the same PEM text.
//   encode: crypto.privateEncrypt with RSA_PKCS1_PADDING, which makes the PKCS #1 v1.5 block type
//           1 over the text itself (no digest, no DigestInfo); raw: RSA_NO_PADDING over the text
//           and zero bytes as one k-byte block. OpenSSL blinds the private-key operation. The
//           result is checked with crypto.publicDecrypt before it is handed out.
//   decode: crypto.publicDecrypt with the same padding.
// createPrivateKey and createPublicKey read both forms of each side. Both sides refuse the keys
// that KWRSADll refuses and the Base64 text that KWRSADll would read otherwise than as one line.
'use strict';
const crypto = require('crypto');

class PeerError extends Error {
  constructor(message, notOffered = false) {
    super(message);
    this.name = 'PeerError';
    this.notOffered = notOffered;
  }
}
const Failure = PeerError;

const PRIVATE_LABELS = ['RSA PRIVATE KEY', 'PRIVATE KEY'];
const PUBLIC_LABELS = ['PUBLIC KEY', 'RSA PUBLIC KEY'];

const CERTIFICATE_LABELS = ['CERTIFICATE', 'X509 CERTIFICATE', 'TRUSTED CERTIFICATE'];

// KWRSADll reads a key's text as OpenSSL's PEM reader does: in pieces of at most 254 bytes, each
// up to a line break and without its trailing bytes (those up to a space, and those of 0x80 and
// above). A BEGIN line is a piece that starts "-----BEGIN " and ends "-----", its label what lies
// between (dashes too); the first piece after it that starts "-----END " must end that block, and
// the search goes on after it. A block of another label must hold Base64.
const PIECE = 254;

// The piece of text at at: where it ends, and its bytes without the trailing ones.
function piece(text, at) {
  let end = Math.min(text.length, at + PIECE);
  const lineBreak = text.indexOf('\n', at);
  if (lineBreak >= 0 && lineBreak < end) end = lineBreak + 1;
  let n = end;
  while (n > at && (text.charCodeAt(n - 1) <= 0x20 || text.charCodeAt(n - 1) >= 0x80)) --n;
  return {end, line: text.slice(at, n)};
}

// Each block of text as KWRSADll finds it: its label and its body.
function* blocks(path, text) {
  for (let at = 0; ;) {
    let label = null;
    for (let first = true; label === null && at < text.length; first = false) {
      let {end, line} = piece(text, at);
      if (first && end - at > 3 && line.startsWith('\xef\xbb\xbf')) line = line.slice(3);
      at = end;
      if (line.startsWith('-----BEGIN ') && line.length >= 16 && line.endsWith('-----'))
        label = line.slice(11, -5);
    }
    if (label === null) return;
    const bodyStart = at;
    let closed = false, start = at;
    while (at < text.length) {
      const {end, line} = piece(text, at);
      start = at;
      at = end;
      if (line.startsWith('-----END ')) {
        closed = line === `-----END ${label}-----`;
        break;
      }
    }
    if (!closed) throw new Failure(`the PEM block of ${path} is damaged: no END line closes it`);
    yield {label, body: text.slice(bodyStart, start)};
  }
}

// Whether a block's body, after its header, holds Base64 up to its first "-".
function isBase64(body) {
  if (body.includes(':')) body = body.split(/\n[ \t\r]*\n/).slice(1).join('\n') || body;
  const chars = body.split('-')[0].replace(/[ \t\r\n]/g, '');
  return chars.length % 4 === 0 && /^[A-Za-z0-9+/]+={0,2}$/.test(chars);
}

// The first PEM block of text of the kind this side needs, as KWRSADll takes it: the other
// blocks (a certificate, the other side's key) are passed over, and named only when none fits.
function keyBlock(path, text, isPrivate) {
  const wanted = isPrivate ? [...PRIVATE_LABELS, 'ENCRYPTED PRIVATE KEY'] : PUBLIC_LABELS;
  let other = null, certificate = false, anyBlock = false;
  for (const {label, body} of blocks(path, text)) {
    anyBlock = true;
    if (wanted.includes(label)) {
      // A header (a line with a colon before the body, such as Proc-Type) is refused, as
      // KWRSADll refuses it: legacy encryption, or headers of another kind.
      const header = body;
      if (label === 'ENCRYPTED PRIVATE KEY' || header.includes('ENCRYPTED'))
        throw new Failure(`the key in ${path} is encrypted; KWRSADll and this side take ` +
                          `unencrypted keys only (openssl pkey -in ${path} -out PLAIN.pem takes ` +
                          'the password off)');
      if (header.includes(':'))
        throw new Failure(`the key block of ${path} has PEM headers (such as Proc-Type or ` +
                          'Comment), which KWRSADll refuses');
      return `-----BEGIN ${label}-----\n${body}-----END ${label}-----\n`;
    }
    if (!isBase64(body))
      throw new Failure(`the PEM block of ${path} is damaged: its body is not Base64`);
    certificate ||= CERTIFICATE_LABELS.includes(label);
    other ??= /^(?:(.*) )?(PRIVATE|PUBLIC) KEY$/.exec(label);
  }
  if (!anyBlock) throw new Failure(`no PEM block was found in ${path}`);
  if (other && (other[2] === 'PRIVATE') === isPrivate && other[1] && other[1] !== 'RSA')
    throw new Failure(`the key in ${path} is not an RSA key: its type is ${other[1]}`);
  if (other && other[2] === 'PUBLIC')
    throw new Failure(`${path} holds a public key, where encoding needs the private key`);
  if (other) throw new Failure(`${path} holds a private key, where decoding needs the public key`);
  if (certificate && !isPrivate)
    throw new Failure(`${path} holds a certificate, not a public key block: openssl x509 -in ` +
                      `${path} -pubkey -noout -out PUBLIC.pem takes its public key out`);
  if (certificate)
    throw new Failure(`${path} holds a certificate, which carries a public key only, where ` +
                      'encoding needs the private key');
  const labels = isPrivate ? 'RSA PRIVATE KEY or PRIVATE KEY' : 'PUBLIC KEY or RSA PUBLIC KEY';
  throw new Failure(`${path} holds PEM blocks, but no key (a key block is labelled ${labels})`);
}

// Why KWRSADll refuses a key with these public numbers, in the order OpenSSL checks them.
function refusal(n, e) {
  const bits = n.toString(2).length, eBits = e.toString(2).length;
  if (bits > 16384) return `its modulus has ${bits} bits, over the 16384 that KWRSADll takes`;
  if (e >= n)
    return `its public exponent is not below its modulus (the exponent has ${eBits} bits, ` +
           `the modulus ${bits})`;
  if (bits > 3072 && eBits > 64)
    return `its public exponent has ${eBits} bits, over the 64 that KWRSADll takes with a ` +
           `modulus of over 3072 bits (this one has ${bits})`;
  if (e % 2n === 0n || e < 65537n)
    return `its public exponent is ${e}, and only an odd exponent above 2^16 is taken: with a ` +
           'small one such as 3 a text can be made without the private key';
  return null;
}

const number = (base64url) => BigInt('0x0' + Buffer.from(base64url, 'base64url').toString('hex'));

// The key of pem, read as KWRSADll reads it, with its public key, k and its modulus in k bytes.
function readKey(pem, name, isPrivate) {
  const block = keyBlock(name, Buffer.isBuffer(pem) ? pem.toString('latin1') : String(pem),
                         isPrivate);
  let key;
  try {
    key = isPrivate ? crypto.createPrivateKey(block) : crypto.createPublicKey(block);
  } catch (e) {
    throw new Failure(`the PEM block of ${name} could not be read as a key: ${e.message}`);
  }
  if (key.asymmetricKeyType === 'rsa-pss')
    throw new Failure(`the key in ${name} is not an RSA key: its type is RSA-PSS`);
  if (key.asymmetricKeyType !== 'rsa') throw new Failure(`the key in ${name} is not an RSA key`);
  const publicKey = isPrivate ? crypto.createPublicKey(key) : key;
  const jwk = publicKey.export({format: 'jwk'});
  const n = number(jwk.n), e = number(jwk.e);
  const refused = refusal(n, e);
  if (refused)
    throw new Failure(`the key in ${name} is refused on both sides, as KWRSADll refuses it: ` +
                      refused);
  const k = Math.ceil(n.toString(2).length / 8);
  return {key, publicKey, k, modulus: Buffer.from(n.toString(16).padStart(2 * k, '0'), 'hex')};
}

const paddingOf = (options) => options?.padding === false ? crypto.constants.RSA_NO_PADDING
                                                          : crypto.constants.RSA_PKCS1_PADDING;

// An RSA private key, read once from its PEM text (the first private key block; a certificate
// or a public key before it is passed over). name stands for the key in messages.
class PrivateKey {
  constructor(pem, name = 'the key text') {
    Object.assign(this, readKey(pem, name, true));
    Object.freeze(this);
  }

  // The Base64 text of text (a Buffer or a string's UTF-8 bytes): PKCS #1 v1.5 block type 1,
  // or raw with {padding: false}.
  encode(text, options) {
    text = Buffer.isBuffer(text) ? text : Buffer.from(text);
    const raw = options?.padding === false, padding = paddingOf(options);
    const {key, publicKey, k, modulus} = this;
    const zero = text.indexOf(0);
    if (zero >= 0)
      throw new Failure(`the text holds a zero byte (byte ${zero + 1} of ${text.length}); the ` +
                        "library takes the bytes after a text's first zero byte as zero, so it " +
                        'would encode something else');
    // The library's longest padded text: k - 12 bytes, at least nine FF bytes in its block.
    const most = raw ? k : k - 12;
    if (text.length > most)
      throw new Failure(`the text is ${text.length} bytes, and this key takes at most ${most}` +
                        (raw ? ' (its size) without padding' : ' with padding'));
    const block = raw ? Buffer.concat([text, Buffer.alloc(k - text.length)]) : text;
    if (raw && Buffer.compare(block, modulus) >= 0)
      throw new Failure(`the raw block (the text, then zero bytes to ${k} bytes) is not below ` +
                        "the key's modulus");
    const result = crypto.privateEncrypt({key, padding}, block);
    // Its result checked before it is handed out, as KWRSADll checks its own.
    let back = null;
    try {
      back = crypto.publicDecrypt({key: publicKey, padding}, result);
    } catch (e) {}
    if (!back || !back.equals(block))
      throw new Failure("the private-key operation's result does not come back under the public " +
                        "key: the private key's parts do not belong together, as in a damaged " +
                        'key file');
    return result.toString('base64');
  }
}

// An RSA public key, read once from its PEM text (the first public key block; a certificate or
// a private key before it is passed over).
class PublicKey {
  constructor(pem, name = 'the key text') {
    Object.assign(this, readKey(pem, name, false));
    Object.freeze(this);
  }

  // The bytes of a Base64 text (a string or a Buffer: one line, one final LF or CRLF may
  // follow) that KWRSADll's encoder made with the private key; {padding: false} for raw.
  decode(text, options) {
    const raw = options?.padding === false, padding = paddingOf(options);
    const {key, k, modulus} = this;
    const block = base64Line(Buffer.isBuffer(text) ? text : Buffer.from(String(text), 'latin1'));
    if (block.length < 1 || block.length > k)
      throw new Failure(`the input decodes to ${block.length} bytes; this key's blocks are ${k}`);
    // A shorter block is the same number with zero bytes before it, as KWRSADll takes it.
    const whole = Buffer.concat([Buffer.alloc(k - block.length), block]);
    if (Buffer.compare(whole, modulus) >= 0)
      throw new Failure('the input is not the Base64 text of one block for this key: read as a ' +
                        "number, its block is not below the key's modulus");
    let out;
    try {
      out = crypto.publicDecrypt({key, padding}, whole);
    } catch (e) {
      throw new Failure(raw ? `the public-key operation failed: ${e.message}`
                            : 'the text is not a PKCS #1 v1.5 block type 1 under this key ' +
                                  `(${e.message})`);
    }
    if (raw) {  // without the zero bytes that the encoder put after the text
      let end = out.length;
      while (end > 0 && out[end - 1] === 0) --end;
      out = out.subarray(0, end);
    }
    return out;
  }
}

// The block of one line of Base64 (one final LF or CRLF may follow), with its "=" padding or
// without it, as KWRSADll reads it; anything that it would read otherwise is refused.
function base64Line(input) {
  const text = input.toString('latin1').replace(/\r?\n$/, '');
  const space = /[ \t\n\v\f\r]/.exec(text);
  if (space && space.index === 0)
    throw new Failure('the input has white space before its Base64 text, where KWRSADll reads ' +
                      'no further; remove it');
  if (space)
    throw new Failure('the input is not one line of Base64: it has a line break or a space ' +
                      `after its first ${space.index} characters, where KWRSADll reads no ` +
                      'further; join its lines into one line');
  const line = /^([A-Za-z0-9+/]*)(={0,2})$/.exec(text);
  if (!line) throw new Failure('the input is not Base64');
  const run = line[1], paddingGiven = line[2].length;
  if (run.length % 4 === 1)
    throw new Failure('the input is not Base64: its final group is one character (its ' +
                      `character ${run.length}), which holds no whole byte; the library drops ` +
                      'such a character, so it would read the text otherwise');
  if (paddingGiven && (run.length + paddingGiven) % 4)
    throw new Failure('the input is not Base64: its "=" padding does not fill its final group ' +
                      'to four characters');
  return Buffer.from(run, 'base64');
}

module.exports = {PrivateKey, PublicKey, PeerError};
