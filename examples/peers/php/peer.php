<?php
// SPDX-License-Identifier: Apache-2.0
// PHP's openssl extension as KWRSADll's other side (run: see ./run).
//   encode: openssl_private_encrypt with OPENSSL_PKCS1_PADDING, which makes the PKCS #1 v1.5
//           block type 1 over the text itself (no digest, no DigestInfo); raw:
//           OPENSSL_NO_PADDING over the text and zero bytes as one k-byte block.
//   decode: openssl_public_decrypt with the same padding.
// openssl_pkey_get_private and openssl_pkey_get_public read both forms of each side.

function fail(string $message): never {
    fwrite(STDERR, "php peer: $message\n");
    exit(1);
}

$args = array_slice($argv, 1);
if (count($args) < 3 || $args[1] !== '--key' || !in_array($args[0], ['encode', 'decode'], true))
    fail('usage: run encode|decode --key KEY.pem [--no-padding]');
if (count($args) > 4 || (count($args) === 4 && $args[3] !== '--no-padding'))
    fail("unknown option {$args[3]}");
$raw = count($args) === 4;
$padding = $raw ? OPENSSL_NO_PADDING : OPENSSL_PKCS1_PADDING;
$pem = @file_get_contents($args[2]);
if ($pem === false) fail("cannot read {$args[2]}");
$input = stream_get_contents(STDIN);
if ($input === false) fail('cannot read standard input');

if ($args[0] === 'encode') {
    $key = openssl_pkey_get_private($pem);
    $details = $key === false ? false : openssl_pkey_get_details($key);
    if ($details === false || $details['type'] !== OPENSSL_KEYTYPE_RSA)
        fail("{$args[2]} holds no RSA private key that PHP reads");
    $k = intdiv($details['bits'] + 7, 8);
    if (strlen($input) > ($raw ? $k : $k - 11)) fail('the text is ' . strlen($input) . ' bytes, too long for this key');
    $block = $raw ? str_pad($input, $k, "\0") : $input;
    if (!openssl_private_encrypt($block, $out, $key, $padding)) fail(openssl_error_string() ?: 'the private-key operation failed');
    echo base64_encode($out), "\n";
} else {
    $key = openssl_pkey_get_public($pem);
    $details = $key === false ? false : openssl_pkey_get_details($key);
    if ($details === false || $details['type'] !== OPENSSL_KEYTYPE_RSA)
        fail("{$args[2]} holds no RSA public key that PHP reads");
    $k = intdiv($details['bits'] + 7, 8);
    $block = base64_decode(trim($input), true);
    if ($block === false) fail('the input is not Base64');
    if (strlen($block) < 1 || strlen($block) > $k) fail('the input decodes to ' . strlen($block) . " bytes; this key's blocks are $k");
    // A shorter block is the same number with zero bytes before it, as KWRSADll takes it.
    if (!openssl_public_decrypt(str_pad($block, $k, "\0", STR_PAD_LEFT), $out, $key, $padding))
        fail(openssl_error_string() ?: 'the public-key operation failed');
    // Raw: without the zero bytes that the encoder put after the text.
    echo $raw ? rtrim($out, "\0") : $out;
}
