// PouchDB Server as the relay tests start it, on a port the system picks:
// one chosen beforehand could be taken by another program before the server
// bound it. Once it listens, it writes the port to the file named first (by
// a rename, so the file is never seen half written).
//   node serve.js PORT_FILE [pouchdb-server options, without --port]
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const portFile = process.argv.splice(2, 1)[0];
if (!portFile) {
    console.error('serve.js: name the file for the port first');
    process.exit(2);
}
// The server's default port, read as it loads: 0 has the system pick one.
process.env.PORT = '0';

const listen = http.Server.prototype.listen;
http.Server.prototype.listen = function (...args) {
    this.once('listening', () => {
        const written = portFile + '.new';
        fs.writeFileSync(written, String(this.address().port));
        fs.renameSync(written, portFile);
    });
    return listen.apply(this, args);
};

require(path.join(__dirname, 'node_modules', 'pouchdb-server', 'lib', 'index.js'));
