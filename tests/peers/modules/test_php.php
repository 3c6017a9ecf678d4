<?php
// SPDX-License-Identifier: Apache-2.0
// The PHP counterpart as a server uses it, after composer has installed it into an application:
//   php test_php.php APP VERSION PRIVATE.pem PUBLIC.pem TEXTS
// APP the application's folder (its vendor/autoload.php); TEXTS holds lines "TEXT BASE64", each
// the library's padded text of TEXT under the key. (PHP runs a request in one thread: there is
// no test of several threads on one key object.)
[, $app, $version, $private_path, $public_path, $texts_path] = $argv;
require "$app/vendor/autoload.php";

use KWRSADll\Peer\PeerException;
use KWRSADll\Peer\PrivateKey;
use KWRSADll\Peer\PublicKey;

$passed = $failed = 0;
function check(string $what, bool $ok): void {
    global $passed, $failed;
    echo ($ok ? 'ok: ' : 'FAILED: ') . "$what\n";
    $ok ? ++$passed : ++$failed;
}
function throws(string $words, callable $call): bool {
    try {
        $call();
    } catch (PeerException $e) {
        return str_contains($e->getMessage(), $words) && !str_contains($e->getMessage(), "\n");
    }
    return false;
}

$installed = (new ReflectionClass(PrivateKey::class))->getFileName();
check('the classes are autoloaded from vendor/kwrsadll/peer',
      str_starts_with($installed, realpath($app) . '/vendor/kwrsadll/peer/src/'));
$manifest = json_decode(file_get_contents("$app/vendor/kwrsadll/peer/composer.json"), true);
check("its version is the project's, $version", $manifest['version'] === $version);
$pairs = array_map(fn($line) => explode(' ', $line), file($texts_path, FILE_IGNORE_NEW_LINES));
$private = new PrivateKey(file_get_contents($private_path));
$public = new PublicKey(file_get_contents($public_path));
check("the key read once decodes each of the library's texts",
      array_reduce($pairs, fn($all, $p) => $all && $public->decode($p[1]) === $p[0], true));
check('the key read once encodes each text as the library does, byte for byte',
      array_reduce($pairs, fn($all, $p) => $all && $private->encode($p[0]) === $p[1], true));
$raw = fn($text) => $public->decode($private->encode($text, false), false) === $text;
check('the raw form both ways',
      array_reduce($pairs, fn($all, $p) => $all && $raw("0$p[0]"), true));
check('a private key to decode is a PeerException that says so',
      throws('holds a private key, where decoding needs the public key',
             fn() => new PublicKey(file_get_contents($private_path))));
check('Base64 in two lines is a PeerException that says to join them',
      throws('join its lines into one',
             fn() => $public->decode(substr($pairs[0][1], 0, 8) . "\n" . substr($pairs[0][1], 8))));
echo "php module: $passed passed, $failed failed\n";
exit($failed ? 1 : 0);
