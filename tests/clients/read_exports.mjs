// Reads exported scenes with real clients and prints what they saw as one JSON line.
//
//   node read_exports.mjs gltf FILE   the Khronos validator's report and three.js's lights
//   node read_exports.mjs usda FILE   the prims and attributes a grammar-based parser read
//   node read_exports.mjs gltf-environment FILE IMAGE
//                                     what three.js sees of IMAGE in each light's direction
//                                     when it places the image as extras.environment says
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

async function parseGltf(text, file) {
    const { GLTFLoader } = await load("three/examples/jsm/loaders/GLTFLoader.js");
    const gltf = await new Promise((resolve, reject) =>
        new GLTFLoader().parse(text.toString("utf8"), path.dirname(file) + "/", resolve, reject));
    gltf.scene.updateMatrixWorld(true);
    return gltf;
}

// Each directional light of the scene with where it is and the way it shines, in glTF's frame.
function directionalLights(three, scene) {
    const found = [];
    scene.traverse((object) => {
        if (object.isDirectionalLight) {
            const from = new three.Vector3().setFromMatrixPosition(object.matrixWorld);
            const to = new three.Vector3().setFromMatrixPosition(object.target.matrixWorld);
            found.push({ object, travel: to.sub(from).normalize() });
        }
    });
    return found;
}

async function readGltf(file) {
    const validator = await load("gltf-validator");
    const three = await load("three");
    const text = fs.readFileSync(file);
    const report = await validator.validateBytes(new Uint8Array(text), {
        uri: path.basename(file),
        externalResourceFunction: () => Promise.reject(new Error("no external resources")),
    });
    const gltf = await parseGltf(text, file);
    const lights = directionalLights(three, gltf.scene).map(({ object, travel }) => ({
        name: object.name,
        travel: [travel.x, travel.y, travel.z],
        color: [object.color.r, object.color.g, object.color.b],
        intensity: object.intensity,
    }));
    return {
        errors: report.issues.numErrors,
        warnings: report.issues.numWarnings,
        infos: report.issues.numInfos,
        messages: report.issues.messages.map((m) => `${m.code}: ${m.message} (${m.pointer || ""})`),
        extras: gltf.scene.userData || {},
        lights,
    };
}

// three.js's equirectangular map faces +X with its centre, -Z with its quarter width and +Y
// with its top, and looks a direction d up at u = atan2(d.z, d.x) / 2pi + 0.5,
// v = asin(d.y) / pi + 0.5 (its shaders' equirectUv, v from the bottom row). The environment
// turned as extras.environment says is the rotation R with R(+X) = imageCentreFaces,
// R(+Y) = topFaces and R(-Z) = quarterWidthFaces: a scene direction g sees the map at R^-1 g.
async function readGltfEnvironment(file, imageFile) {
    const three = await load("three");
    const { EXRLoader } = await load("three/examples/jsm/loaders/EXRLoader.js");
    const text = fs.readFileSync(file);
    const gltf = await parseGltf(text, file);
    const environment = gltf.scene.userData.environment;
    const vector = (array) => new three.Vector3(...array);
    const rotation = new three.Matrix4().makeBasis(
        vector(environment.imageCentreFaces), vector(environment.topFaces),
        vector(environment.quarterWidthFaces).negate());
    const inverse = rotation.clone().invert();

    const loader = new EXRLoader().setDataType(three.FloatType);
    const bytes = fs.readFileSync(imageFile);
    const image = loader.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    const channels = image.data.length / (image.width * image.height);
    const luminanceAt = (u, v) => {
        const x = Math.min(image.width - 1, Math.floor(u * image.width));
        const row = Math.min(image.height - 1, Math.floor(v * image.height));
        const at = (row * image.width + x) * channels;
        return 0.299 * image.data[at] + 0.587 * image.data[at + 1] + 0.114 * image.data[at + 2];
    };
    let largest = 0;
    for (let v = 0; v < image.height; ++v) {
        for (let u = 0; u < image.width; ++u) {
            largest = Math.max(largest, luminanceAt((u + 0.5) / image.width, (v + 0.5) / image.height));
        }
    }
    const lights = directionalLights(three, gltf.scene).map(({ object, travel }) => {
        const d = travel.negate().applyMatrix4(inverse);  // towards the light
        const u = Math.atan2(d.z, d.x) / (2 * Math.PI) + 0.5;
        const v = Math.asin(Math.max(-1, Math.min(1, d.y))) / Math.PI + 0.5;
        return { name: object.name, u, v, luminance: luminanceAt(u, v) };
    });
    return { largest, lights };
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

const [kind, file, image] = process.argv.slice(2);
try {
    const result = kind === "gltf"               ? await readGltf(file)
                   : kind === "gltf-environment" ? await readGltfEnvironment(file, image)
                                                 : await readUsda(file);
    console.log(JSON.stringify(result));
} catch (error) {
    console.error(`${file}: ${error.stack || error}`);
    process.exit(1);
}
