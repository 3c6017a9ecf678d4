// SPDX-License-Identifier: Apache-2.0
// Validates a CycloneDX JSON SBOM with the CycloneDX library's own strict validator:
//     NODE_PATH=.../node_modules node validate_sbom.cjs FILE
// Prints "valid: FILE" and exits 0, or prints the schema's complaints and exits 1.
'use strict';
const fs = require('fs');
const { Validation } = require('@cyclonedx/cyclonedx-library');

const file = process.argv[2];
const text = fs.readFileSync(file, 'utf8');
// A version the library does not know is refused by the validator itself.
const version = JSON.parse(text).specVersion;
new Validation.JsonStrictValidator(version).validate(text).then((errors) => {
  if (errors === null) {
    console.log(`valid: ${file} (CycloneDX ${version}, strict)`);
  } else {
    console.log(`${file} is not valid CycloneDX ${version}:\n${JSON.stringify(errors, null, 2)}`);
    process.exit(1);
  }
}, (error) => {
  console.log(`${file}: ${error}`);
  process.exit(1);
});
