// Reads exported scenes with real clients and prints what they saw as one JSON line.
//
//   node read_exports.mjs gltf FILE   the Khronos validator's report and three.js's lights
//   node read_exports.mjs usda FILE   the prims and attributes a grammar-based parser read
//
// Exit code 3 when a client package is not installed (the caller skips), 1 on a failure.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

async function load(name) {
    try {
        return await import(name);
    } catch (error) {
        console.error(`client package missing: ${name} (${error.code || error.message}); ` +
                      "run tests/clients/install");
        process.exit(3);
    }
}

// The USDA parser ships ES module syntax in files its package does not mark as modules, which
// only a Node.js that detects module syntax (20.19 and later) imports as they are; the same
// self-contained file as a data: URL is a module on every version.
async function loadModuleFile(name) {
    let source;
    try {
        source = fs.readFileSync(createRequire(import.meta.url).resolve(name), "utf8");
    } catch (error) {
        console.error(`client package missing: ${name} (${error.code || error.message}); ` +
                      "run tests/clients/install");
        process.exit(3);
    }
    return load("data:text/javascript;base64," + Buffer.from(source).toString("base64"));
}

async function readGltf(file) {
    const validator = await load("gltf-validator");
    const three = await load("three");
    const { GLTFLoader } = await load("three/examples/jsm/loaders/GLTFLoader.js");
    const text = fs.readFileSync(file);
    const report = await validator.validateBytes(new Uint8Array(text), {
        uri: path.basename(file),
        externalResourceFunction: () => Promise.reject(new Error("no external resources")),
    });
    const gltf = await new Promise((resolve, reject) =>
        new GLTFLoader().parse(text.toString("utf8"), path.dirname(file) + "/", resolve, reject));
    gltf.scene.updateMatrixWorld(true);
    const lights = [];
    gltf.scene.traverse((object) => {
        if (!object.isDirectionalLight) {
            return;
        }
        const from = new three.Vector3().setFromMatrixPosition(object.matrixWorld);
        const to = new three.Vector3().setFromMatrixPosition(object.target.matrixWorld);
        // The way the light travels, in glTF's frame.
        const travel = to.sub(from).normalize();
        lights.push({
            name: object.name,
            travel: [travel.x, travel.y, travel.z],
            color: [object.color.r, object.color.g, object.color.b],
            intensity: object.intensity,
        });
    });
    return {
        errors: report.issues.numErrors,
        warnings: report.issues.numWarnings,
        infos: report.issues.numInfos,
        messages: report.issues.messages.map((m) => `${m.code}: ${m.message} (${m.pointer || ""})`),
        extras: gltf.scene.userData || {},
        lights,
    };
}

async function readUsda(file) {
    const { parse } = await loadModuleFile("@kroxilon/usda-parser/lib/usda-parser.peggy.js");
    const document = parse(fs.readFileSync(file, "utf8"));
    const layer = {};
    for (const assignment of document.descriptor ? document.descriptor.assignments : []) {
        layer[assignment.identifier] = assignment.value;
    }
    const prims = [];
    const walk = (statements, parent) => {
        for (const statement of statements || []) {
            if (statement.type !== "definition") {
                continue;
            }
            const prim = { path: `${parent}/${statement.name}`, type: statement.defType,
                           attributes: {} };
            for (const child of statement.statements || []) {
                if (child.type === "declaration") {
                    const value = child.value && child.value.referenceFile
                        ? child.value.referenceFile.src : child.value;
                    prim.attributes[child.reference] = { type: child.defineType, value };
                }
            }
            prims.push(prim);
            walk(statement.statements, prim.path);
        }
    };
    walk(document.statements, "");
    return { layer, prims };
}

const [kind, file] = process.argv.slice(2);
try {
    const result = kind === "gltf" ? await readGltf(file) : await readUsda(file);
    console.log(JSON.stringify(result));
} catch (error) {
    console.error(`${file}: ${error.stack || error}`);
    process.exit(1);
}
