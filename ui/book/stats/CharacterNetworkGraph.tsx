/**
 * Which characters share chapters, as a force-directed graph: one node per name seen, one line
 * per pair, thicker for more shared chapters. Nodes can be dragged; a click on a name opens
 * that character.
 */
import { useEffect, useId, useRef } from "react";
import {
  drag,
  forceCenter,
  forceCollide,
  forceLink,
  forceManyBody,
  forceSimulation,
  select,
  type SimulationLinkDatum,
  type SimulationNodeDatum,
} from "d3";
import { bookPictureSource } from "../pictures/refusedPicture";
import type { CharacterGraphLink, CharacterGraphNode } from "../org";
import { useContainerWidth } from "./useContainerWidth";

export interface CharacterGraphData {
  nodes: readonly CharacterGraphNode[];
  links: readonly CharacterGraphLink[];
}

const MIN_HEIGHT = 380;
const MAX_HEIGHT = 600;
/** Room kept between a node (or its name) and the drawing's edge. */
const EDGE_ROOM = 4;
const LABEL_GAP = 4;
const LABEL_FONT_SIZE = 12;
const IMAGE_RADIUS = 20;
const PLAIN_RADIUS = 13;
const DEFAULT_NODE_COLOUR = "#6366f1";
const SVG_NS = "http://www.w3.org/2000/svg";

type SimNode = CharacterGraphNode & SimulationNodeDatum;
type SimLink = SimulationLinkDatum<SimNode> & { value: number };

/** The address of a node's picture: web and data addresses as they are, files through the local-file scheme. */
export function nodeImageUrl(path: string): string {
  return /^(https?|data):/i.test(path) ? path : bookPictureSource(path);
}

export function nodeRadius(node: Pick<CharacterGraphNode, "image">): number {
  return node.image ? IMAGE_RADIUS : PLAIN_RADIUS;
}

/**
 * The drawing's height for a graph of that many nodes: the forces spread a graph over a disc
 * that grows with the square root of its nodes, so a large cast gets a taller drawing, up to a
 * bound past which the nodes are packed inside.
 */
function graphHeight(nodeCount: number): number {
  return Math.round(Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, 60 + 90 * Math.sqrt(nodeCount))));
}

/**
 * Where a node's centre may stand so that its circle and its name (drawn to its right,
 * `labelWidth` wide) stay inside a drawing of that size. A name too wide for the drawing keeps
 * its node at the left edge.
 */
function nodeBounds(
  node: Pick<CharacterGraphNode, "image">,
  labelWidth: number,
  width: number,
  height: number,
): { minX: number; maxX: number; minY: number; maxY: number } {
  const r = nodeRadius(node) + EDGE_ROOM;
  return {
    minX: r,
    maxX: Math.max(r, width - r - LABEL_GAP - labelWidth),
    minY: r,
    maxY: Math.max(r, height - r),
  };
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

export function CharacterNetworkGraph({ data, onNodeClick }: { data: CharacterGraphData; onNodeClick: (name: string) => void }) {
  const container = useRef<HTMLDivElement>(null);
  const svgRef = useRef<SVGSVGElement>(null);
  const width = useContainerWidth(container);
  const height = graphHeight(data.nodes.length);
  // Clip shapes are named by the node's index: names may hold any character, ids may not.
  const clipPrefix = `char-clip-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const onClick = useRef(onNodeClick);
  onClick.current = onNodeClick;

  useEffect(() => {
    const svgElement = svgRef.current;
    if (!svgElement || data.nodes.length === 0) return;
    const svg = select(svgElement);
    svg.selectAll("*").remove();
    const nodes: SimNode[] = data.nodes.map((node) => ({ ...node }));
    const links: SimLink[] = data.links.map((link) => ({ ...link }));

    const simulation = forceSimulation<SimNode>(nodes)
      .force(
        "link",
        forceLink<SimNode, SimLink>(links)
          .id((node) => node.id)
          .distance(110),
      )
      .force("charge", forceManyBody().strength(-260))
      .force("center", forceCenter(width / 2, height / 2))
      .force("collide", forceCollide<SimNode>((node) => nodeRadius(node) + 8));

    const defs = svg.append("defs");
    nodes.forEach((node, index) => {
      if (!node.image) return;
      defs
        .append("clipPath")
        .attr("id", `${clipPrefix}-${index}`)
        .append("circle")
        .attr("r", IMAGE_RADIUS)
        .attr("cx", 0)
        .attr("cy", 0);
    });

    const line = svg
      .append("g")
      .selectAll("line")
      .data(links)
      .join("line")
      .attr("stroke", "#94a3b8")
      .attr("stroke-opacity", 0.55)
      .attr("stroke-width", (link) => Math.sqrt(link.value) * 1.8);

    const group = svg
      .append("g")
      .selectAll<SVGGElement, SimNode>("g")
      .data(nodes)
      .join("g")
      .attr("class", "char-graph-node")
      .attr("data-name", (node) => node.name);

    group
      .append("circle")
      .attr("r", nodeRadius)
      .attr("fill", (node) => node.color || DEFAULT_NODE_COLOUR)
      .attr("stroke", "#fff")
      .attr("stroke-width", 2)
      .attr("opacity", (node) => (node.image ? 1 : 0.85));

    group.each(function (node, index) {
      const element = select(this);
      if (node.image) {
        element
          .append("image")
          .attr("href", nodeImageUrl(node.image))
          .attr("x", -IMAGE_RADIUS)
          .attr("y", -IMAGE_RADIUS)
          .attr("width", IMAGE_RADIUS * 2)
          .attr("height", IMAGE_RADIUS * 2)
          .attr("preserveAspectRatio", "xMidYMid slice")
          .attr("clip-path", `url(#${clipPrefix}-${index})`);
      } else {
        element
          .append("text")
          .attr("class", "char-graph-initial")
          .attr("text-anchor", "middle")
          .attr("dy", "0.35em")
          .attr("fill", "#fff")
          .attr("font-size", 11)
          .attr("font-weight", "bold")
          .attr("pointer-events", "none")
          .text(node.name.charAt(0).toUpperCase());
      }
    });

    group
      .append("text")
      .attr("class", "char-graph-label")
      .attr("x", (node) => nodeRadius(node) + LABEL_GAP)
      .attr("y", 4)
      .attr("font-size", LABEL_FONT_SIZE)
      .attr("font-weight", 500)
      .text((node) => node.name)
      .on("click", (_event, node) => onClick.current(node.name));

    // The forces alone let a large cast spread past the drawing's edges, where it would be cut
    // off: every node is held inside with its name, as measured once drawn.
    const bounds = new Map<SimNode, ReturnType<typeof nodeBounds>>();
    group.select<SVGTextElement>(".char-graph-label").each(function (node) {
      const measured = typeof this.getComputedTextLength === "function" ? this.getComputedTextLength() : 0;
      const labelWidth = measured > 0 ? measured : node.name.length * LABEL_FONT_SIZE * 0.6;
      bounds.set(node, nodeBounds(node, labelWidth, width, height));
    });
    const keepInside = (node: SimNode) => {
      const box = bounds.get(node);
      if (!box) return;
      node.x = clamp(node.x ?? 0, box.minX, box.maxX);
      node.y = clamp(node.y ?? 0, box.minY, box.maxY);
    };

    let dragging = 0;
    group.call(
      drag<SVGGElement, SimNode>()
        .on("start", (_event, node) => {
          if (dragging++ === 0) simulation.alphaTarget(0.3).restart();
          node.fx = node.x;
          node.fy = node.y;
        })
        .on("drag", (event, node) => {
          node.fx = event.x;
          node.fy = event.y;
        })
        .on("end", (_event, node) => {
          if (--dragging === 0) simulation.alphaTarget(0);
          node.fx = null;
          node.fy = null;
        }),
    );

    simulation.on("tick", () => {
      nodes.forEach(keepInside);
      line
        .attr("x1", (link) => (link.source as SimNode).x ?? 0)
        .attr("y1", (link) => (link.source as SimNode).y ?? 0)
        .attr("x2", (link) => (link.target as SimNode).x ?? 0)
        .attr("y2", (link) => (link.target as SimNode).y ?? 0);
      group.attr("transform", (node) => `translate(${node.x ?? 0},${node.y ?? 0})`);
    });
    return () => {
      simulation.stop();
    };
  }, [data, width, height, clipPrefix]);

  if (data.nodes.length === 0) return <p className="empty-msg">Aucune co-occurrence détectée.</p>;
  return (
    <div className="graph-container" ref={container}>
      <svg ref={svgRef} width={width} height={height} viewBox={`0 0 ${width} ${height}`} xmlns={SVG_NS} />
    </div>
  );
}
